/*
 * Recognizes Git worktree checkouts and the checkouts the coding assistant owns. A checkout's
 * ".git" file must hold "gitdir: " and a path to a real directory directly inside a "worktrees"
 * folder, with no links along either path. That directory's own "gitdir" file must then lead back
 * to the same ".git". find_codex_owned_checkout first takes the two components below
 * "<home>/worktrees", and otherwise looks among ancestors for a verified checkout whose
 * administrative directory names an owner thread. Text read from these files is capped in size,
 * and anything that is not valid UTF-8 is refused.
 */
#include "core/cleanup/cleaners/codex_worktrees.hpp"

#include <string_view>

#include "core/cleanup/rules/root_resolution.hpp"
#include "core/shared/path_guard.hpp"
#include "base/json/json_document.hpp"
#include "base/text_rules.hpp"
#include "base/utf.hpp"
#include "platform/facade_paths.hpp"
#include "platform/plain_file.hpp"

namespace sorrelbay::core::cleanup::codex_worktrees {

namespace {

namespace fs = std::filesystem;
using cleaners::project_artifacts::DiscoveryFileSystem;

constexpr std::string_view kGitdirPrefix = "gitdir: ";

// A path named inside another application's file: none when empty or holding a NUL, which the
// system calls would cut short.
std::optional<fs::path> named_path(std::string_view text) {
    if (text.empty() || util::contains_nul(text)) return std::nullopt;
    return rules::path_from_utf8(text);
}

// The directory holding an entry, a trailing separator of the entry aside.
fs::path containing_directory(fs::path path) {
    while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path.parent_path();
}

bool has_owner_thread(const fs::path& admin_dir) {
    const auto text = read_small_text_file(admin_dir / kCodexOwnerMarkerName);
    if (!text) return false;
    auto document = util::json::parse_json_value(*text);
    if (!document || document->kind != util::json::JsonContentKind::Object) return false;
    for (const auto& [name, value] : document->members) {
        // The first member with this name decides: a non-string or empty value means no owner, and
        // any later duplicate is never looked at.
        if (name == "ownerThreadId") return value.kind == util::json::JsonContentKind::String && !value.text.empty();
    }
    return false;
}

}  // namespace

std::optional<std::string> read_small_text_file(const fs::path& path) {
    auto content = platform::read_plain_file_capped(path, kCodexSmallTextFileLimit);
    // Content that is not valid UTF-8 is refused outright rather than repaired.
    if (!content || !util::is_valid_utf8(*content)) return std::nullopt;
    return std::move(*content);
}

std::optional<fs::path> read_worktree_admin_dir(const fs::path& checkout) {
    return read_worktree_admin_dir(checkout, cleaners::project_artifacts::system_discovery_file_system());
}

std::optional<fs::path> read_worktree_admin_dir(const fs::path& checkout, const DiscoveryFileSystem& files) {
    const fs::path dot_git = checkout / ".git";
    const auto pointer = read_small_text_file(dot_git);
    if (!pointer) return std::nullopt;
    // Surrounding whitespace such as a trailing newline is ignored; the prefix must match exactly,
    // including its single space.
    const std::string_view trimmed = util::trim_white_space(*pointer);
    if (!trimmed.starts_with(kGitdirPrefix)) return std::nullopt;
    const auto named = named_path(trimmed.substr(kGitdirPrefix.size()));
    if (!named) return std::nullopt;
    // An absolute name replaces the checkout.
    const fs::path admin_dir = checkout / *named;

    if (!cleaners::project_artifacts::is_real_directory(admin_dir, files)) return std::nullopt;
    const fs::path parent = containing_directory(admin_dir);
    // For example, ".../repo/.git/worktrees/w1" passes, but an administrative directory anywhere
    // else fails.
    if (parent.empty() || parent.filename() != fs::path("worktrees")) return std::nullopt;
    // Both paths are checked for links before the back pointer is followed.
    if (!ensure_root_has_no_links(checkout, files.guard()) || !ensure_root_has_no_links(admin_dir, files.guard())) {
        return std::nullopt;
    }

    const auto back_text = read_small_text_file(admin_dir / "gitdir");
    if (!back_text) return std::nullopt;
    const auto back = named_path(util::trim_white_space(*back_text));
    if (!back) return std::nullopt;
    // Git may write the way back relative to the administrative directory; taken as it stands it
    // would be read against the working directory and the checkout would escape the guard.
    auto back_resolved = resolve_link_free_root(admin_dir / *back, files.guard());
    if (!back_resolved) return std::nullopt;
    auto dot_git_resolved = resolve_link_free_root(dot_git, files.guard());
    if (!dot_git_resolved) return std::nullopt;
    // A checkout copied or moved elsewhere fails here, because its administrative directory still
    // leads back to the old ".git".
    if (!platform::platform_paths_equivalent(*back_resolved, *dot_git_resolved)) return std::nullopt;
    return admin_dir;
}

bool verify_codex_checkout(const fs::path& checkout) { return read_worktree_admin_dir(checkout).has_value(); }

std::optional<fs::path> find_codex_owned_checkout(const fs::path& path, const std::optional<fs::path>& home) {
    if (home) {
        const fs::path location = *home / "worktrees";
        // Inside the assistant's home the checkout is taken by position alone, without reading any
        // file; for example, "<home>/worktrees/a1/repo/src/x.rs" gives "<home>/worktrees/a1/repo".
        // Empty components are skipped.
        if (const auto relative = platform::platform_relative_path(path, location)) {
            fs::path checkout = location;
            int taken = 0;
            for (const fs::path& component : *relative) {
                if (taken == 2) break;
                if (component.empty()) continue;
                checkout /= component;
                ++taken;
            }
            return checkout;
        }
    }
    // The result is the first ancestor, in the order collect_path_ancestors gives, that is a
    // verified checkout with an owner thread.
    for (const fs::path& ancestor : collect_path_ancestors(path)) {
        const auto admin_dir = read_worktree_admin_dir(ancestor);
        if (admin_dir && has_owner_thread(*admin_dir)) return ancestor;
    }
    return std::nullopt;
}

}  // namespace sorrelbay::core::cleanup::codex_worktrees
