/*
 * Checks that a path and every directory above it carry no refused attribute (link, reparse point,
 * placeholder), and that no change of device or mount id happens along it, except where a whole
 * file system is mounted strictly above a given root. The public entries all lead to check_path,
 * with or without a root, or to resolve_checked, which runs check_path around two
 * canonicalisations that must agree. Every file system question goes through a PathGuardSource, so
 * the system source and injected ones are interchangeable. collect_path_ancestors supplies the
 * chain that check_path walks from the top down, carrying the ids of the component above.
 */
#include "core/shared/path_guard.hpp"

#include <algorithm>
#include <optional>

#include "base/windows_path_identity.hpp"
#include "base/utf.hpp"
#include "base/path_text.hpp"
#include "platform/build_target.hpp"

namespace sorrelbay::core {

namespace {

using platform::PlatformError;
using platform::PlatformErrorCode;

// Refusals the guard decides itself carry InvalidPath; failures of the source keep their own I/O
// context instead.
PlatformError invalid_path(std::string_view message) {
    return PlatformError(std::string(message), PlatformErrorCode::InvalidPath);
}

// The library on the windows build takes verbatim (\\?\) and UNC paths for relative ones; the
// system does not, and joining them to the current directory would check some other path.
bool is_absolute_path(const std::filesystem::path& path) {
    const auto& native = path.native();
    const auto separator = [](auto c) { return c == '\\' || c == '/'; };
    // Two leading separators, as in a verbatim or UNC path, count as absolute on the windows
    // target whatever the library says; other targets use the library's answer.
    if (platform::kWindowsTarget && native.size() >= 2 && separator(native[0]) && separator(native[1])) return true;
    return path.is_absolute();
}

// cwd is filled whenever either input is relative, so a relative path is never joined to an empty
// directory here.
std::filesystem::path absolute_form(const std::filesystem::path& path, const std::filesystem::path& cwd) {
    return is_absolute_path(path) ? path : cwd / path;
}

// The one rule: a change of file system or mount met at `directory` is a link unless the directory
// is the mount point of a whole file system; callers ask only strictly above a root.
Result<bool, PlatformError> accepted_mount_point(const std::filesystem::path& directory,
                                                 const platform::EntryFacts& facts, const PathGuardSource& source) {
    // A component with a refused attribute, or one that is not a directory, is never an accepted
    // mount point, whatever the mount table says.
    if ((facts.attributes & platform::kRefusedEntryAttributes) != 0 || (facts.attributes & platform::kAttributeDirectory) == 0) {
        return false;
    }
    // With no whole_file_system_mount callback, every change of file system is refused.
    if (!source.whole_file_system_mount) return false;
    auto whole = source.whole_file_system_mount(directory, facts);
    // A failed mount-table read is an error, not a refusal, so callers can tell the two apart.
    if (!whole) return Unexpected(platform::io_error_with_context("read mount table", whole.error()));
    return *whole;
}

// Walks from the top of the path down to the path itself. With a root, a change of file system is
// accepted at the root's strict ancestors by the rule above; without one, nowhere.
Result<void, PlatformError> check_path(const std::filesystem::path& path, const std::filesystem::path* root,
                                       const PathGuardSource& source) {
    // The system would read a path with a NUL as a shorter, different path.
    if (platform::contains_nul(path) || (root != nullptr && platform::contains_nul(*root))) return Unexpected(invalid_path(kPathContainsNul));

    // Read at most once, so path and root are made absolute against the same directory.
    std::filesystem::path cwd;
    if (!is_absolute_path(path) || (root != nullptr && !is_absolute_path(*root))) {
        auto current = source.current_directory();
        if (!current) return Unexpected(platform::io_error_with_context("locate current directory", current.error()));
        cwd = std::move(*current);
    }
    const auto ancestors = collect_path_ancestors(absolute_form(path, cwd));
    std::vector<std::filesystem::path> above_root;
    if (root != nullptr) {
        // Example: for root /home/u this yields /home/u, /home, /; the erase leaves /home and /,
        // the only places a mount change may be accepted.
        above_root = collect_path_ancestors(absolute_form(*root, cwd));
        if (!above_root.empty()) above_root.erase(above_root.begin());  // the root itself is not above it
    }

    // Ids of the nearest component above that reported one; the first reporting component has
    // nothing to compare against, so it never counts as a change.
    std::optional<std::uint64_t> device_above;
    std::optional<std::uint64_t> mount_above;
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
        // Empty ancestors are skipped and leave the ids above unchanged.
        if (it->empty()) continue;
        auto facts = source.entry_facts(*it);
        if (!facts) return Unexpected(platform::io_error_with_context("validate path metadata", facts.error()));
        // Every component, the path itself included, is refused on a refused attribute before any
        // mount comparison.
        if ((facts->attributes & platform::kRefusedEntryAttributes) != 0) return Unexpected(invalid_path(kPathContainsLink));
        // Another file system or mount is reached through a mount point: a link by another name,
        // unless the rule accepts it above the root.
        const bool other_device = facts->device && device_above && *facts->device != *device_above;
        const bool other_mount = facts->mount && mount_above && *facts->mount != *mount_above;
        if (other_device || other_mount) {
            // A change met anywhere but a strict ancestor of the root is a link; without a root
            // above_root is empty, so every change is. Example: root /home/u, path /home/u/x; a
            // new device at /home is put to the mount rule, a new device at /home/u is refused
            // outright.
            if (std::find(above_root.begin(), above_root.end(), *it) == above_root.end()) {
                return Unexpected(invalid_path(kPathContainsLink));
            }
            auto accepted = accepted_mount_point(*it, *facts, source);
            if (!accepted) return Unexpected(std::move(accepted).error());
            if (!*accepted) return Unexpected(invalid_path(kPathContainsLink));
        }
        // Updated after the comparison, so each component is compared with its nearest reporting
        // ancestor rather than with the top.
        if (facts->device) device_above = facts->device;
        if (facts->mount) mount_above = facts->mount;
    }
    return {};
}

Result<std::filesystem::path, PlatformError> resolve_checked(const std::filesystem::path& path,
                                                             const std::filesystem::path* root,
                                                             const PathGuardSource& source) {
    // A link swapped in between the two rounds either fails the second check or changes the
    // canonical form. The original path, not the canonical one, is what gets checked each time.
    if (auto checked = check_path(path, root, source); !checked) return Unexpected(checked.error());
    auto first = source.canonicalize(path);
    if (!first) return Unexpected(platform::io_error_with_context("access path", first.error()));
    if (auto checked = check_path(path, root, source); !checked) return Unexpected(checked.error());
    auto second = source.canonicalize(path);
    if (!second) return Unexpected(platform::io_error_with_context("revalidate path", second.error()));
    // Differing forms mean the path changed under the guard; neither form is returned.
    if (*first != *second) return Unexpected(invalid_path(kPathChangedDuringValidation));
    return std::move(*first);
}

}  // namespace

// Built on first use and shared by all callers; each member forwards to the platform layer.
const PathGuardSource& system_path_guard_source() {
    static const PathGuardSource source{
        [](const std::filesystem::path& p) { return platform::read_entry_facts(p); },
        [](const std::filesystem::path& p) { return platform::canonicalize_path(p); },
        [] { return platform::current_directory(); },
        [](const std::filesystem::path& p, const platform::EntryFacts& facts) {
            return platform::check_whole_file_system_mount_point(p, facts);
        },
    };
    return source;
}

std::vector<std::filesystem::path> collect_path_ancestors(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> out;
    if (platform::kWindowsTarget) {
        // Windows prefixes (verbatim, UNC, device) follow the Windows path rules, not the library's.
        for (const auto& ancestor : windows_paths::path_ancestors(util::path_utf16_units(path))) {
            // Ancestors are computed on UTF-16 units and converted back, one path per ancestor.
            out.push_back(util::path_from_utf16_units(ancestor));
        }
        return out;
    }
    std::filesystem::path current = path;
    // A trailing separator names the same entry as the path without it.
    while (!current.empty() && !current.has_filename() && current.has_relative_path()) {
        current = current.parent_path();
    }
    // Example: /a/b/ is first trimmed to /a/b, then yields /a/b, /a and /; a relative a/b would
    // yield a/b, a and an empty path.
    while (true) {
        out.push_back(current);
        if (!current.has_relative_path()) break;  // a root, a bare prefix, or empty
        std::filesystem::path parent = current.parent_path();
        // Stops the walk should parent_path return the path unchanged, so the loop always ends.
        if (parent == current) break;
        current = std::move(parent);
    }
    return out;
}

Result<void, PlatformError> ensure_path_has_no_links(const std::filesystem::path& path) {
    return ensure_path_has_no_links(path, system_path_guard_source());
}

Result<void, PlatformError> ensure_path_has_no_links(const std::filesystem::path& path,
                                                     const PathGuardSource& source) {
    // No root, so above_root stays empty and any change of file system on the path is refused.
    return check_path(path, nullptr, source);
}

Result<void, PlatformError> ensure_root_has_no_links(const std::filesystem::path& root) {
    return ensure_root_has_no_links(root, system_path_guard_source());
}

Result<void, PlatformError> ensure_root_has_no_links(const std::filesystem::path& root, const PathGuardSource& source) {
    // The root is its own root: mount changes are accepted only strictly above it.
    return check_path(root, &root, source);
}

Result<void, PlatformError> ensure_path_in_root_has_no_links(const std::filesystem::path& path,
                                                             const std::filesystem::path& root) {
    return ensure_path_in_root_has_no_links(path, root, system_path_guard_source());
}

Result<void, PlatformError> ensure_path_in_root_has_no_links(const std::filesystem::path& path,
                                                             const std::filesystem::path& root,
                                                             const PathGuardSource& source) {
    // Components of the path that are not strict ancestors of the root are treated as at or below
    // it.
    return check_path(path, &root, source);
}

Result<std::filesystem::path, PlatformError> resolve_link_free_path(const std::filesystem::path& path) {
    return resolve_link_free_path(path, system_path_guard_source());
}

Result<std::filesystem::path, PlatformError> resolve_link_free_path(const std::filesystem::path& path,
                                                                    const PathGuardSource& source) {
    return resolve_checked(path, nullptr, source);
}

Result<std::filesystem::path, PlatformError> resolve_link_free_root(const std::filesystem::path& root) {
    return resolve_link_free_root(root, system_path_guard_source());
}

Result<std::filesystem::path, PlatformError> resolve_link_free_root(const std::filesystem::path& root,
                                                                    const PathGuardSource& source) {
    return resolve_checked(root, &root, source);
}

Result<std::filesystem::path, PlatformError> resolve_link_free_path_in_root(const std::filesystem::path& path,
                                                                            const std::filesystem::path& root) {
    return resolve_link_free_path_in_root(path, root, system_path_guard_source());
}

Result<std::filesystem::path, PlatformError> resolve_link_free_path_in_root(const std::filesystem::path& path,
                                                                            const std::filesystem::path& root,
                                                                            const PathGuardSource& source) {
    return resolve_checked(path, &root, source);
}

Result<bool, PlatformError> mount_point_accepted_above_root(const std::filesystem::path& directory) {
    return mount_point_accepted_above_root(directory, system_path_guard_source());
}

Result<bool, PlatformError> mount_point_accepted_above_root(const std::filesystem::path& directory,
                                                            const PathGuardSource& source) {
    // Refused here as in check_path, so a NUL never reaches the source.
    if (platform::contains_nul(directory)) return Unexpected(invalid_path(kPathContainsNul));
    auto facts = source.entry_facts(directory);
    if (!facts) return Unexpected(platform::io_error_with_context("validate path metadata", facts.error()));
    return accepted_mount_point(directory, *facts, source);
}

}  // namespace sorrelbay::core
