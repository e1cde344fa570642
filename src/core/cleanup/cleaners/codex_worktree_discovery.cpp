/*
 * Resolves the Codex home, then walks "<home>/worktrees" depth first to collect the linked Git
 * worktree checkouts found two levels below it. The home comes from CODEX_HOME, or else from the
 * profile folder. The walk keeps an explicit stack of path-and-depth entries and enforces three
 * limits: a budget on all visited entries, a cap per directory listing, and a cap on distinct
 * checkouts. Going past any limit refuses the whole result instead of returning part of it. A
 * candidate at depth 2 is kept only when read_worktree_admin_dir accepts it and it resolves
 * link-free inside the home. The overloads without a file system or profile lookup bind the system
 * ones and delegate.
 */
#include "core/cleanup/cleaners/codex_worktrees.hpp"

#include <algorithm>
#include <utility>

#include "core/cleanup/cleaners/project_artifacts/discovery_platform.hpp"
#include "core/shared/path_guard.hpp"
#include "base/logger.hpp"
#include "platform/environment_paths.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::cleanup::codex_worktrees {

namespace {

namespace fs = std::filesystem;
using cleaners::project_artifacts::DiscoveryFileSystem;

// Used for malformed homes, links and exceeded limits, while read failures go through
// discovery_unavailable as Unavailable.
CoreError invalid(std::string_view message) { return CoreError(std::string(message), CoreErrorCode::InvalidRequest); }

// The walk could not read what it must: logged with the kind of the failure, then refused whole.
CoreError discovery_unavailable(const platform::IoError& error) {
    // Only the error's kind is logged, never the path that failed.
    SORRELBAY_LOG(log::Level::Warn, kCodexWorktreesLogTarget,
                  log::Event("codex_worktree_discovery_failed")
                      .raw("error_kind", platform::io_error_kind_name(error.kind()))
                      .text());
    return CoreError(std::string(kCodexDiscoveryUnavailable), CoreErrorCode::Unavailable);
}

// depth counts levels below "<home>/worktrees": 0 for that folder, 1 for a group, 2 for a
// checkout.
struct WalkEntry {
    fs::path path;
    std::uint32_t depth = 0;
};

}  // namespace

Result<fs::path, CoreError> resolve_codex_home() {
    // An unset variable arrives as none, so the lookup runs. The lambda only surfaces the profile
    // folder, and the overload converts its platform error.
    return resolve_codex_home(platform::read_environment_path("CODEX_HOME"),
                              []() -> Result<fs::path, platform::PlatformError> {
                                  auto folders = cleaners::project_artifacts::discovery_user_folders();
                                  if (!folders) return Unexpected(std::move(folders.error()));
                                  return std::move(folders->profile);
                              });
}

Result<fs::path, CoreError> resolve_codex_home(const std::optional<fs::path>& codex_home_variable,
                                               const ProfileFolderLookup& profile_folder) {
    fs::path home;
    // An empty CODEX_HOME counts as unset: with CODEX_HOME empty and a profile of /home/u, the
    // home is /home/u/.codex.
    if (codex_home_variable && !codex_home_variable->empty()) {
        home = *codex_home_variable;
    } else {
        auto profile = profile_folder();
        if (!profile) return Unexpected(core_error_from_platform_error(std::move(profile.error())));
        home = std::move(*profile) / ".codex";
    }
    // A bare root (a drive root, "/") has nothing below its root part and no parent.
    if (!home.is_absolute() || home.relative_path().empty()) return Unexpected(invalid(kCodexHomeNotAbsolute));
    // Reaching here, the home is absolute with at least one component below its root, such as
    // "/home/u/.codex". Nothing on disk has been checked yet.
    return home;
}

Result<std::vector<fs::path>, CoreError> discover_codex_worktree_checkouts(const fs::path& home,
                                                                           const util::CancellationCheck& cancellation) {
    return discover_codex_worktree_checkouts(home, cancellation,
                                             cleaners::project_artifacts::system_discovery_file_system());
}

Result<std::vector<fs::path>, CoreError> discover_codex_worktree_checkouts(const fs::path& home,
                                                                           const util::CancellationCheck& cancellation,
                                                                           const DiscoveryFileSystem& files) {
    auto facts = files.entry_facts(home);
    if (!facts) {
        // A home that does not exist means there are no checkouts, not a failure.
        if (facts.error().kind() == platform::IoErrorKind::NotFound) return std::vector<fs::path>{};
        return Unexpected(discovery_unavailable(facts.error()));
    }
    if (!platform::is_plain_directory(*facts)) return Unexpected(invalid(kCodexHomeNotUnlinkedDirectory));
    // The home is the root of the walk: a whole file system mounted above it is fine on linux.
    if (!ensure_root_has_no_links(home, files.guard())) return Unexpected(invalid(kCodexHomeLinkedAncestor));

    // The worktrees folder is pushed without checking it exists; if it is missing,
    // is_real_directory skips it and the list comes back empty.
    std::vector<WalkEntry> stack{{home / "worktrees", 0}};
    // The budget is spent on every popped entry, including ones skipped as non-directories: 4096
    // pops pass and the 4097th refuses.
    std::size_t budget = kCodexWalkBudget;
    std::vector<fs::path> checkouts;
    while (!stack.empty()) {
        WalkEntry entry = std::move(stack.back());
        stack.pop_back();
        // A cancellation returns an empty list, the same as finding no checkouts.
        if (util::is_cancellation_requested(cancellation)) return std::vector<fs::path>{};
        if (budget == 0) return Unexpected(invalid(kCodexEntryLimit));
        --budget;
        // Links, plain files and entries that vanished are skipped without error.
        if (!cleaners::project_artifacts::is_real_directory(entry.path, files)) continue;

        // Only depths 0 and 1 are listed, and their children are pushed one level deeper.
        if (entry.depth < 2) {
            // Read no further than the entry that is one too many.
            auto listing = files.list_directory(entry.path, kCodexListingEntryLimit + 1);
            // A listing that could not start at all makes the walk unavailable.
            if (!listing) return Unexpected(discovery_unavailable(listing.error()));
            // The entries come before the failure that ended the listing, so the count is met first.
            if (listing->names.size() > kCodexListingEntryLimit) return Unexpected(invalid(kCodexTooManyEntries));
            // An entry error is reported only once the count is known to be within the limit.
            if (listing->entry_error) return Unexpected(discovery_unavailable(*listing->entry_error));
            // Children are popped from the back, so the last-listed name is visited first.
            for (const fs::path& name : listing->names) stack.push_back({entry.path / name, entry.depth + 1});
            continue;
        }
        // Entries deeper than a checkout are not examined.
        if (entry.depth > 2) continue;

        // A depth-2 directory that is not a consistent linked worktree is skipped rather than
        // refused.
        if (!read_worktree_admin_dir(entry.path, files)) continue;
        auto resolved = resolve_link_free_path_in_root(entry.path, home, files.guard());
        // A checkout that cannot be resolved link-free inside the home refuses the whole
        // discovery.
        if (!resolved) return Unexpected(invalid(kCodexCheckoutLinkedAncestor));
        // Duplicates are found by platform path equivalence in a linear scan, kept short by the
        // checkout cap.
        const bool known = std::any_of(checkouts.begin(), checkouts.end(), [&](const fs::path& listed) {
            return platform::platform_paths_equivalent(listed, *resolved);
        });
        if (known) continue;
        checkouts.push_back(std::move(*resolved));
        // The check comes after the push, so 256 distinct checkouts pass and the 257th refuses.
        if (checkouts.size() > kCodexCheckoutLimitCount) return Unexpected(invalid(kCodexCheckoutLimit));
    }
    return checkouts;
}

}  // namespace sorrelbay::core::cleanup::codex_worktrees
