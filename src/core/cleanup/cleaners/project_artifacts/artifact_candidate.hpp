#pragma once

// The check every artifact directory passes before it is measured or deleted: a real directory,
// reached without a link, inside its project and not the project itself.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/cleanup/contract/action_result.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_files.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

inline constexpr std::string_view kArtifactEqualsProjectRoot = "an artifact directory cannot equal its project root";
inline constexpr std::string_view kArtifactNotRealDirectory = "an artifact candidate must be a real directory";
inline constexpr std::string_view kArtifactEscapedProjectRoot = "an artifact candidate escaped its project root";

// The artifact's canonical path, or the reason it is no candidate.
Result<std::filesystem::path, std::string> check_artifact_candidate(
    const std::filesystem::path& project_directory, const std::filesystem::path& artifact_path,
    const DiscoveryFileSystem& files = system_discovery_file_system());

// A delete action that failed as a whole: one failed item, nothing released.
CleanupActionResult failed_project_artifact_action(std::string_view rule_id, CleanupReasonCode reason);

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
