#pragma once

// Fixtures of the project discovery tests: small rules, project trees in the sandbox, and the
// hooked file system set to add attributes the build machine cannot produce (placeholders, offline
// entries, junctions) or unreadable entries to chosen paths.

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
#include "unit/core/filesystem/deletion_test_support.hpp"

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

// The shared hooked file system with the overrides laid over its reads by path; the path guard
// reads through it too.
inline DiscoveryFileSystem overridden_file_system(std::shared_ptr<FileSystemOverrides> overrides) {
    auto hooked = std::make_shared<test::HookedDeletionFs>();
    hooked->on_entry_facts = [overrides](const fs::path& p, Result<platform::EntryFacts, platform::IoError>& facts) {
        const std::string key = platform::platform_path_key(p);
        if (overrides->unreadable.contains(key)) {
            facts = Unexpected(denied());
            return;
        }
        if (!facts) return;
        if (auto it = overrides->added_attributes.find(key); it != overrides->added_attributes.end()) {
            facts->attributes |= it->second;
        }
    };
    hooked->on_directory_names = [overrides](const fs::path& p, Result<RawDirectoryListing, platform::IoError>& listing) {
        const std::string key = platform::platform_path_key(p);
        if (overrides->unlistable.contains(key)) {
            listing = Unexpected(denied());
            return;
        }
        if (listing && overrides->entry_error.contains(key)) listing->entry_error = denied();
    };
    return DiscoveryFileSystem(std::move(hooked));
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts::testing_support
