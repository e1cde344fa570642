#pragma once

// Fixtures of the project discovery tests: small rules, project trees in the sandbox, and a file
// system that adds attributes the build machine cannot produce (placeholders, offline entries,
// junctions) or unreadable entries to chosen paths.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/discovery_files.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_rule_schema.hpp"
#include "platform/facade_paths.hpp"
#include "platform/path_metadata.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts::testing_support {

namespace fs = std::filesystem;

inline CompiledProjectArtifactRule make_rule(std::string id, std::vector<std::string> names,
                                             std::vector<std::string> artifacts = {},
                                             std::vector<std::string> suffixes = {}) {
    CompiledProjectArtifactRule rule;
    rule.id = std::move(id);
    rule.match.file_names_any = std::move(names);
    rule.match.file_suffixes_any = std::move(suffixes);
    for (auto& path : artifacts) {
        ProjectArtifactSource source;
        source.kind = ProjectArtifactKind::RelativeDirectory;
        source.path = std::move(path);
        rule.artifacts.push_back(std::move(source));
    }
    return rule;
}

// node: package.json -> node_modules; rust: Cargo.toml -> target.
inline std::vector<CompiledProjectArtifactRule> node_and_rust_rules() {
    return {make_rule("project.node", {"package.json"}, {"node_modules"}),
            make_rule("project.rust", {"Cargo.toml"}, {"target"})};
}

// The sandbox directory in the form the discovery returns (canonical, link-free).
inline fs::path canonical_dir(const fs::path& path) {
    auto resolved = resolve_link_free_path(path);
    EXPECT_TRUE(resolved.has_value()) << path;
    return resolved ? *resolved : path;
}

inline void make_file(const fs::path& path, std::string_view contents = "x") {
    fs::create_directories(path.parent_path());
    test::write_file(path, contents);
}

inline std::vector<std::string> keys_of(const std::vector<fs::path>& paths) {
    std::vector<std::string> keys;
    for (const auto& p : paths) keys.push_back(platform::platform_path_key(p));
    return keys;
}

#define EXPECT_SAME_PATHS(actual, ...) \
    EXPECT_EQ(testing_support::keys_of(actual), testing_support::keys_of(std::vector<fs::path>{__VA_ARGS__}))

// Changes laid over the real file system, by path key.
struct FileSystemOverrides {
    std::map<std::string, std::uint32_t> added_attributes;
    std::set<std::string> unreadable;    // entry facts fail with PermissionDenied
    std::set<std::string> unlistable;    // enumeration cannot be opened
    std::set<std::string> entry_error;   // enumeration ends with an entry error

    void add_attributes(const fs::path& path, std::uint32_t attributes) {
        added_attributes[platform::platform_path_key(path)] |= attributes;
    }
};

inline platform::IoError denied() {
    return platform::IoError::from_kind(platform::IoErrorKind::PermissionDenied, "access denied by the test");
}

inline DiscoveryFileSystem overridden_file_system(std::shared_ptr<FileSystemOverrides> overrides) {
    DiscoveryFileSystem files = system_discovery_file_system();
    const auto real = files;
    files.entry_facts = [real, overrides](const fs::path& p) -> Result<platform::EntryFacts, platform::IoError> {
        const std::string key = platform::platform_path_key(p);
        if (overrides->unreadable.contains(key)) return Unexpected(denied());
        auto facts = real.entry_facts(p);
        if (!facts) return facts;
        if (auto it = overrides->added_attributes.find(key); it != overrides->added_attributes.end()) {
            facts->attributes |= it->second;
        }
        return facts;
    };
    files.list_directory = [real, overrides](const fs::path& p) -> Result<RawDirectoryListing, platform::IoError> {
        const std::string key = platform::platform_path_key(p);
        if (overrides->unlistable.contains(key)) return Unexpected(denied());
        auto listing = real.list_directory(p);
        if (listing && overrides->entry_error.contains(key)) listing->entry_error = denied();
        return listing;
    };
    files.guard.entry_facts = [real, overrides](const fs::path& p) -> Result<platform::EntryFacts, platform::IoError> {
        const std::string key = platform::platform_path_key(p);
        if (overrides->unreadable.contains(key)) return Unexpected(denied());
        auto facts = real.guard.entry_facts(p);
        if (!facts) return facts;
        if (auto it = overrides->added_attributes.find(key); it != overrides->added_attributes.end()) {
            facts->attributes |= it->second;
        }
        return facts;
    };
    return files;
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts::testing_support
