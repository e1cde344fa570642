#include "core/shared/path_guard.hpp"

#include <algorithm>
#include <optional>

#include "core/filesystem/windows_path_identity.hpp"
#include "core/util/utf.hpp"

namespace sorrelbay::core {

namespace {

using platform::PlatformError;
using platform::PlatformErrorCode;

PlatformError invalid_path(std::string_view message) {
    return PlatformError(std::string(message), PlatformErrorCode::InvalidPath);
}

// The library on the windows build takes verbatim (\\?\) and UNC paths for relative ones; the
// system does not, and joining them to the current directory would check some other path.
bool is_absolute_path(const std::filesystem::path& path) {
#if defined(_WIN32)
    const auto& native = path.native();
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (native.size() >= 2 && separator(native[0]) && separator(native[1])) return true;
#endif
    return path.is_absolute();
}

bool has_nul(const std::filesystem::path& path) {
    const auto& native = path.native();
    return std::find(native.begin(), native.end(), std::filesystem::path::value_type{0}) != native.end();
}

}  // namespace

const PathGuardSource& system_path_guard_source() {
    static const PathGuardSource source{
        [](const std::filesystem::path& p) { return platform::read_entry_link_facts(p); },
        [](const std::filesystem::path& p) { return platform::canonicalize_path(p); },
        [] { return platform::current_directory(); },
    };
    return source;
}

std::vector<std::filesystem::path> collect_path_ancestors(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> out;
#if defined(_WIN32)
    // Windows prefixes (verbatim, UNC, device) follow the Windows path rules, not the library's.
    const std::wstring& native = path.native();
    const std::u16string_view units(reinterpret_cast<const char16_t*>(native.data()), native.size());
    for (const auto& ancestor : windows_paths::path_ancestors(units)) {
        out.emplace_back(std::wstring(ancestor.begin(), ancestor.end()));
    }
    return out;
#endif
    std::filesystem::path current = path;
    // A trailing separator names the same entry as the path without it.
    while (!current.empty() && !current.has_filename() && current.has_relative_path()) {
        current = current.parent_path();
    }
    while (true) {
        out.push_back(current);
        if (!current.has_relative_path()) break;  // a root, a bare prefix, or empty
        std::filesystem::path parent = current.parent_path();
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
    // The system would read a path with a NUL as a shorter, different path.
    if (has_nul(path)) return Unexpected(invalid_path(kPathContainsNul));

    std::filesystem::path absolute = path;
    if (!is_absolute_path(path)) {
        auto cwd = source.current_directory();
        if (!cwd) return Unexpected(platform::io_error_with_context("locate current directory", cwd.error()));
        absolute = *cwd / path;
    }

    const auto ancestors = collect_path_ancestors(absolute);
    std::optional<std::uint64_t> device_above;
    std::optional<std::uint64_t> mount_above;
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
        if (it->empty()) continue;
        auto facts = source.entry_facts(*it);
        if (!facts) return Unexpected(platform::io_error_with_context("validate path metadata", facts.error()));
        if ((facts->attributes & kRefusedLinkAttributes) != 0) return Unexpected(invalid_path(kPathContainsLink));
        // Another file system or mount below the root is reached through a mount point: a link by
        // another name.
        if (facts->device && device_above && *facts->device != *device_above) {
            return Unexpected(invalid_path(kPathContainsLink));
        }
        if (facts->mount && mount_above && *facts->mount != *mount_above) {
            return Unexpected(invalid_path(kPathContainsLink));
        }
        if (facts->device) device_above = facts->device;
        if (facts->mount) mount_above = facts->mount;
    }
    return {};
}

Result<std::filesystem::path, PlatformError> resolve_link_free_path(const std::filesystem::path& path) {
    return resolve_link_free_path(path, system_path_guard_source());
}

Result<std::filesystem::path, PlatformError> resolve_link_free_path(const std::filesystem::path& path,
                                                                    const PathGuardSource& source) {
    if (auto checked = ensure_path_has_no_links(path, source); !checked) return Unexpected(checked.error());
    auto first = source.canonicalize(path);
    if (!first) return Unexpected(platform::io_error_with_context("access path", first.error()));
    if (auto checked = ensure_path_has_no_links(path, source); !checked) return Unexpected(checked.error());
    auto second = source.canonicalize(path);
    if (!second) return Unexpected(platform::io_error_with_context("revalidate path", second.error()));
    if (*first != *second) return Unexpected(invalid_path(kPathChangedDuringValidation));
    return std::move(*first);
}

}  // namespace sorrelbay::core
