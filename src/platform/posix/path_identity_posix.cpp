/*
 * Compares and relates paths through keys built from each path's native bytes, so equivalence,
 * containment and relative paths all go through posix_path_key and the posix key helpers. Display
 * text comes from utf8_lossy of the native bytes, while the display form is the path unchanged.
 */
#include "base/utf.hpp"
#include "platform/facade_paths.hpp"
#include "base/posix_path_key.hpp"

namespace sorrelbay::platform {

std::filesystem::path platform_system_drive_root() { return "/"; }

std::string platform_display_path(const std::filesystem::path& path) { return util::utf8_lossy(path.native()); }

std::filesystem::path platform_display_form(const std::filesystem::path& path) { return path; }

std::string platform_path_key(const std::filesystem::path& path) { return posix_path_key(path.native()); }

// Compares keys only, so no file system lookup takes part in the answer.
bool platform_paths_equivalent(const std::filesystem::path& a, const std::filesystem::path& b) {
    return platform_path_key(a) == platform_path_key(b);
}

bool platform_path_is_within(const std::filesystem::path& path, const std::filesystem::path& base) {
    return posix_key_is_within(platform_path_key(path), platform_path_key(base));
}

std::optional<std::filesystem::path> platform_relative_path(const std::filesystem::path& path,
                                                            const std::filesystem::path& base) {
    const std::string p = platform_path_key(path);
    const std::string b = platform_path_key(base);
    // Equal keys give an empty relative path directly, before posix_relative_key is asked.
    if (p == b) return std::filesystem::path();
    auto rest = posix_relative_key(p, b);
    if (!rest) return std::nullopt;
    return std::filesystem::path(*rest);
}

std::optional<FirstComponentBelow> platform_first_component_below(const std::filesystem::path& path,
                                                                  const std::filesystem::path& base) {
    const auto rest = posix_relative_key(platform_path_key(path), platform_path_key(base));
    if (!rest) return std::nullopt;
    const std::size_t slash = rest->find('/');
    // For a remainder of b/c the first component is b with the flag true; for b alone the flag is
    // false.
    if (slash == std::string::npos) return FirstComponentBelow{std::filesystem::path(*rest), false};
    return FirstComponentBelow{std::filesystem::path(rest->substr(0, slash)), true};
}

}  // namespace sorrelbay::platform
