/*
 * Decides whether a measured artifact directory carries a finding that keeps it.
 * check_artifact_protected_contents runs the checks that need no process first: a protected entry
 * seen by the aggregate, skipped entries, and the directory's own name. Next comes the enclosing
 * repository's metadata entry. Only then does it run Git's tracked-files command through the
 * injected runner. Grouping the file system, Git resolution and the command runner as services
 * lets tests replace each one.
 */
#include "core/cleanup/cleaners/project_artifacts/artifact_protection.hpp"

#include "core/cleanup/cleaners/project_artifacts/discovery_name_lists.hpp"
#include "platform/developer_tools.hpp"
#include "core/shared/path_guard.hpp"
#include "base/utf.hpp"
#include "base/path_text.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace fs = std::filesystem;

namespace {

// The repository's metadata entry in some ancestor: none when the artifact lies in no repository;
// otherwise the finding (empty text: a plain repository, go on with Git).
std::optional<std::string> find_enclosing_repository(const fs::path& artifact, const DiscoveryFileSystem& files) {
    // The search starts at the parent, so the artifact's own entries are not taken as its
    // repository; a path with no parent lies in no repository.
    const fs::path parent = artifact.parent_path();
    if (parent.empty()) return std::nullopt;
    for (const auto& ancestor : collect_path_ancestors(parent)) {
        if (ancestor.empty()) continue;
        auto facts = files.entry_facts(ancestor / ".git");
        if (!facts) {
            // A missing metadata entry only means this ancestor is not the repository. Any other
            // read error becomes a finding, so the directory is kept.
            if (facts.error().kind() == platform::IoErrorKind::NotFound) continue;
            return facts.error().display();
        }
        // The first ancestor in the list that has a metadata entry decides. If that entry has
        // refused attributes, a finding is returned; otherwise an empty text marks a plain
        // repository.
        if ((facts->attributes & platform::kRefusedEntryAttributes) != 0) return std::string(kRepositoryMetadataLinkFinding);
        return std::string();
    }
    return std::nullopt;
}

// Gives the display text only when the path passes the strict text check, so Git is never handed a
// lossy rendering of the path.
std::optional<std::string> unicode_path_text(const fs::path& artifact) {
    const std::string display = platform::platform_display_path(artifact);
    if (!util::path_text_strict(artifact)) return std::nullopt;
    return display;
}

}  // namespace

// Built once, on first use, and the same instance is shared by every later call.
const ArtifactProtectionServices& system_artifact_protection_services() {
    static const ArtifactProtectionServices services{
        system_discovery_file_system(),
        [] { return platform::resolve_git_executable(); },
        [](const platform::ControlledCommand& command, bool quiet) {
            return platform::execute_controlled_command(command, quiet);
        },
    };
    return services;
}

std::string describe_git_inspection_failure(platform::ControlledCommandError error) {
    return std::string(kGitInspectionFailedPrefix) + std::string(platform::controlled_command_error_status_word(error));
}

std::optional<std::string> check_artifact_protected_contents(const fs::path& artifact,
                                                             const ArtifactDirectoryAggregate& aggregate,
                                                             const util::CancellationCheck& cancellation,
                                                             const ArtifactProtectionServices& services) {
    if (aggregate.protected_entry) return std::string(kProtectedEntryFindingPrefix) + *aggregate.protected_entry;
    if (aggregate.skipped_count != 0) return std::nullopt;
    if (is_protected_artifact_entry_name(file_name_text(artifact))) return std::string(kProtectedArtifactNameFinding);

    auto repository = find_enclosing_repository(artifact, services.files);
    // No repository means there is nothing for Git to track, so the directory has no finding. A
    // non-empty text is already a finding and is returned as it is.
    if (!repository) return std::nullopt;
    if (!repository->empty()) return repository;

    // A missing resolve function is treated the same as an unresolvable Git: the directory is
    // kept.
    auto git = services.resolve_git ? services.resolve_git() : std::nullopt;
    if (!git) return std::string(kGitUnavailableFinding);
    auto path_text = unicode_path_text(artifact);
    if (!path_text) return std::string(kArtifactPathNotUnicodeFinding);

    // An empty cancellation check is replaced by one that never cancels, so the command always
    // receives a usable check.
    auto command = platform::build_known_controlled_command(kTrackedFilesCommandId, std::move(*git), {*path_text},
                                                            cancellation ? cancellation : util::never_cancelled());
    const auto* known = platform::find_known_controlled_command(kTrackedFilesCommandId);
    // A command that cannot be built and an unknown command id are both reported as an invalid
    // executable.
    if (!command || !known) return describe_git_inspection_failure(platform::ControlledCommandError::InvalidExecutable);
    auto output = services.run_command(*command, known->quiet);
    if (!output) return describe_git_inspection_failure(output.error());
    // A non-zero exit becomes a finding with its code: exit 128 gives "Git artifact inspection
    // exited with 128".
    if (output->exit_code != 0) return std::string(kGitInspectionExitedPrefix) + std::to_string(output->exit_code);
    // Any output at all means Git listed at least one tracked file below the directory.
    if (!output->stdout_data.empty()) return std::string(kTrackedFilesFinding);
    return std::nullopt;
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
