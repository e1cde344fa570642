#pragma once

// Whether a measured artifact directory may go: nothing a person authored hides in it. A
// directory holding repository metadata or a program keypair is refused; inside a Git working
// tree, Git is asked whether any file below the directory is tracked. Every problem is a finding,
// so a directory is kept whenever the check cannot prove it holds nothing tracked.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/cleanup/cleaners/project_artifacts/artifact_aggregate.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_files.hpp"
#include "base/cancellation.hpp"
#include "platform/command/controlled_command.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

inline constexpr std::string_view kTrackedFilesCommandId = "project-artifact-tracked-files";

inline constexpr std::string_view kProtectedEntryFindingPrefix = "artifact contains protected authored entry: ";
inline constexpr std::string_view kProtectedArtifactNameFinding =
    "artifact contains repository metadata or a program keypair";
inline constexpr std::string_view kRepositoryMetadataLinkFinding = "repository metadata is a link";
inline constexpr std::string_view kGitUnavailableFinding = "Git unavailable for artifact inspection";
inline constexpr std::string_view kArtifactPathNotUnicodeFinding = "artifact path is not valid Unicode";
inline constexpr std::string_view kGitInspectionFailedPrefix = "Git artifact inspection failed: ";
inline constexpr std::string_view kGitInspectionExitedPrefix = "Git artifact inspection exited with ";
inline constexpr std::string_view kTrackedFilesFinding = "artifact contains Git-tracked files";

struct ArtifactProtectionServices {
    DiscoveryFileSystem files;
    std::function<std::optional<platform::FileIdentity>()> resolve_git;
    std::function<Result<platform::ControlledCommandOutput, platform::ControlledCommandError>(
        const platform::ControlledCommand& command, bool quiet)>
        run_command;
};

const ArtifactProtectionServices& system_artifact_protection_services();

// "Git artifact inspection failed: " and the failure's name ("timedOut", "spawnFailed", ...).
std::string describe_git_inspection_failure(platform::ControlledCommandError error);

// None: no finding. An incomplete measurement (skipped entries) gives no finding and starts no
// Git: the callers never delete such a directory.
std::optional<std::string> check_artifact_protected_contents(
    const std::filesystem::path& artifact, const ArtifactDirectoryAggregate& aggregate,
    const util::CancellationCheck& cancellation,
    const ArtifactProtectionServices& services = system_artifact_protection_services());

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
