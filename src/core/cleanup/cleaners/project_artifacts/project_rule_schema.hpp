#pragma once

// The decoded form of one project-artifact rule file. Decoding checks kinds and presence only;
// the values are judged by the validation (project_rule_validation.hpp). A rule that passed
// validation is kept whole as the compiled rule.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

// Which files mark a project directory. Every list may be absent (empty).
struct ProjectMatchSource {
    std::vector<std::string> file_names_any;
    std::vector<std::string> file_suffixes_any;
    std::vector<std::string> relative_paths_all;
    std::vector<std::string> relative_paths_any;

    friend bool operator==(const ProjectMatchSource&, const ProjectMatchSource&) = default;
};

enum class ProjectArtifactKind : std::uint8_t { RelativeDirectory = 0, DescendantDirectory = 1 };

// One build-output directory of a project: a fixed path below the project root
// (relativeDirectory: `path`), or every directory of one name down to a depth
// (descendantDirectory: `name`, `max_depth`). Only the fields of its kind are meaningful.
struct ProjectArtifactSource {
    ProjectArtifactKind kind = ProjectArtifactKind::RelativeDirectory;
    std::string path;
    std::string name;
    std::uint64_t max_depth = 0;

    friend bool operator==(const ProjectArtifactSource&, const ProjectArtifactSource&) = default;
};

struct ProjectVerificationSource {
    std::string lifecycle;
    std::vector<std::string> evidence;
    std::string verified_at;

    friend bool operator==(const ProjectVerificationSource&, const ProjectVerificationSource&) = default;
};

struct ProjectArtifactRuleSource {
    std::string id;
    std::uint32_t schema_version = 0;
    std::uint32_t rule_version = 0;
    std::vector<std::string> platforms;
    std::string category;
    std::string risk;
    bool default_selected = false;
    ProjectMatchSource match;
    std::vector<ProjectArtifactSource> artifacts;
    ProjectVerificationSource verification;

    friend bool operator==(const ProjectArtifactRuleSource&, const ProjectArtifactRuleSource&) = default;
};

// A validated rule, kept whole.
using CompiledProjectArtifactRule = ProjectArtifactRuleSource;

// Keys in declaration order: the positional order, the order of the unknown-key message and of
// the missing-key checks.
inline constexpr std::array<std::string_view, 10> kProjectArtifactRuleKeys{
    "id",       "schema_version", "rule_version", "platforms", "category",
    "risk",     "default_selected", "match",      "artifacts", "verification"};
inline constexpr std::array<std::string_view, 4> kProjectMatchKeys{"file_names_any", "file_suffixes_any",
                                                                   "relative_paths_all", "relative_paths_any"};
inline constexpr std::array<std::string_view, 3> kProjectVerificationKeys{"lifecycle", "evidence", "verified_at"};
inline constexpr std::array<std::string_view, 2> kProjectArtifactKindTexts{"relativeDirectory",
                                                                           "descendantDirectory"};
inline constexpr std::array<std::string_view, 1> kRelativeDirectoryKeys{"path"};
inline constexpr std::array<std::string_view, 2> kDescendantDirectoryKeys{"name", "max_depth"};

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
