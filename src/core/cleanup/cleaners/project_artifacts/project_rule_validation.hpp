#pragma once

// Loading and validation of the project-artifact rule files. One bad file fails the whole load
// with one message "<file name>: <message>"; the first failing file in table order and, within it,
// the first failing check decide the message.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/embedded_project_rule_files.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_rule_schema.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

inline constexpr std::uint32_t kProjectRuleSchemaVersion = 1;
inline constexpr std::uint64_t kMaxDescendantDepth = 64;

// Every file parsed, decoded and validated in table order, duplicate ids refused (the later file
// is named), then sorted by id (bytes, stable). All platforms are kept.
Result<std::vector<CompiledProjectArtifactRule>, std::string> load_project_artifact_rule_sources(
    std::span<const EmbeddedProjectRuleFile> files);

// The thirteen checks of one decoded rule, in order.
Result<void, std::string> validate_project_artifact_rule(std::string_view file_name,
                                                         const ProjectArtifactRuleSource& rule);

Result<void, std::string> validate_project_match_source(std::string_view file_name, const ProjectMatchSource& match);

// The artifact's key for the duplicate test: "relative:<path>" or "descendant:<name>:<depth>".
Result<std::string, std::string> validate_project_artifact_source(std::string_view file_name,
                                                                  const ProjectArtifactSource& artifact);

Result<void, std::string> validate_single_path_component(std::string_view file_name, std::string_view label,
                                                         std::string_view text);

// "project." followed by dot-separated tokens of a-z, 0-9 and inner hyphens.
bool is_project_rule_id(std::string_view id) noexcept;

// Not empty, not absolute, no drive or share prefix, no root, no "..", no leading "."; "/" and
// "\" both separate. The text is judged as written.
bool is_normalized_relative_path(std::string_view text) noexcept;

// Exactly "YYYY-MM-DD" naming a real Gregorian date (year 0000 is a leap year).
bool is_calendar_date_text(std::string_view text) noexcept;

CompiledProjectArtifactRule copy_project_artifact_rule(const CompiledProjectArtifactRule& rule);

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
