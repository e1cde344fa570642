#pragma once

// The coding assistant Codex keeps linked Git worktree checkouts below its home, in
// "<home>/worktrees/<group>/<checkout>", and its desktop applications may write into them at any
// moment. This module finds the home, the checkouts, the Codex-owned checkout that holds a given
// path, and the assistant's writer applications that run now, so that nothing is deleted inside a
// checkout while the assistant may be using it.
//
// Everything is read only and bounded: two listing levels, at most 512 entries per listing, 4096
// paths walked, 256 checkouts, and small files of at most 16 KiB. Nothing follows a link.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/applications/running_process_index.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_files.hpp"
#include "core/shared/core_error.hpp"
#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "platform/contracts/platform_error.hpp"

namespace sorrelbay::core::cleanup::codex_worktrees {

inline constexpr const char* kCodexWorktreesLogTarget = "sorrelbay_core::cleanup::codex_worktrees";

inline constexpr std::string_view kCodexHomeNotAbsolute = "Codex home must be an absolute data directory";
inline constexpr std::string_view kCodexHomeNotUnlinkedDirectory = "Codex home must be an unlinked directory";
inline constexpr std::string_view kCodexHomeLinkedAncestor = "Codex home has a linked ancestor";
inline constexpr std::string_view kCodexCheckoutLinkedAncestor = "Codex checkout has a linked ancestor";
inline constexpr std::string_view kCodexDiscoveryUnavailable = "Codex worktree discovery is unavailable";
inline constexpr std::string_view kCodexTooManyEntries = "Codex worktree location has too many entries";
inline constexpr std::string_view kCodexEntryLimit = "Codex worktree discovery exceeded its entry limit";
inline constexpr std::string_view kCodexCheckoutLimit = "Codex worktree discovery exceeded its limit";

inline constexpr std::size_t kCodexCheckoutLimitCount = 256;
inline constexpr std::size_t kCodexListingEntryLimit = 512;
inline constexpr std::size_t kCodexWalkBudget = 4096;
inline constexpr std::size_t kCodexSmallTextFileLimit = 16384;

inline constexpr std::string_view kCodexOwnerMarkerName = "codex-thread.json";

// ---- home ----

// The profile folder of the user folders, or the platform's failure.
using ProfileFolderLookup = std::function<Result<std::filesystem::path, platform::PlatformError>()>;

// CODEX_HOME when it is set and not empty (used exactly as written), else the profile folder
// joined with ".codex". The home must be absolute and have a parent; the disk is not consulted.
Result<std::filesystem::path, CoreError> resolve_codex_home();
Result<std::filesystem::path, CoreError> resolve_codex_home(const std::optional<std::filesystem::path>& codex_home_variable,
                                                            const ProfileFolderLookup& profile_folder);

// ---- checkouts ----

// The canonical, link-free checkout paths found at "<home>/worktrees/<group>/<checkout>", without
// duplicates, depth first. A missing home or location gives an empty list; so does a cancellation.
Result<std::vector<std::filesystem::path>, CoreError> discover_codex_worktree_checkouts(
    const std::filesystem::path& home, const util::CancellationCheck& cancellation);
Result<std::vector<std::filesystem::path>, CoreError> discover_codex_worktree_checkouts(
    const std::filesystem::path& home, const util::CancellationCheck& cancellation,
    const cleaners::project_artifacts::DiscoveryFileSystem& files);

// The administrative directory named by the checkout's ".git" file, as written there (joined to
// the checkout when relative), when it is a consistent linked worktree: a real directory inside a
// "worktrees" folder, no link on either path, and its "gitdir" file pointing back at the
// checkout's ".git". Any problem gives none.
std::optional<std::filesystem::path> read_worktree_admin_dir(const std::filesystem::path& checkout);
std::optional<std::filesystem::path> read_worktree_admin_dir(
    const std::filesystem::path& checkout, const cleaners::project_artifacts::DiscoveryFileSystem& files);

// Whether the checkout still resolves to its worktree through its ".git" file.
bool verify_codex_checkout(const std::filesystem::path& checkout);

// A plain file (no directory, link, reparse point or placeholder) of at most 16384 bytes of
// UTF-8, read whole; none otherwise.
std::optional<std::string> read_small_text_file(const std::filesystem::path& path);

// The Codex-owned checkout holding the path. With a home, a path inside "<home>/worktrees" belongs
// to "<home>/worktrees/<first>/<second>" of its components, without reading the disk. Otherwise
// the nearest ancestor (the path itself first) whose worktree administrative directory holds a
// "codex-thread.json" object with a non-empty text "ownerThreadId".
std::optional<std::filesystem::path> find_codex_owned_checkout(const std::filesystem::path& path,
                                                               const std::optional<std::filesystem::path>& home);

// ---- writer processes ----

// "Codex" and "ChatGPT", in that order.
std::vector<std::string> codex_writer_process_names();

using applications::RunningProcessCapture;

// The writer names that run now, in the order above; a process named "ChatGPT.exe" counts as
// "ChatGPT". The snapshot is not cancellable; its failure text is the error.
Result<std::vector<std::string>, std::string> running_codex_writer_processes();
Result<std::vector<std::string>, std::string> running_codex_writer_processes(const RunningProcessCapture& capture);

}  // namespace sorrelbay::core::cleanup::codex_worktrees
