/*
 * Windows answers for the platform path-identity calls. Display forms strip the verbatim prefix.
 * Comparison keys, equivalence, containment and relative paths are computed by the core
 * windows_paths routines on the path's UTF-16 units. Every comparison gets the same resolver,
 * which asks the system for an entry's final path, so links and different spellings of one entry
 * can reach the same key. Relative results come back from the core as UTF-8 and are turned into
 * paths again with lossy conversion.
 */
#include <windows.h>

#include "base/windows_path_identity.hpp"
#include "base/utf.hpp"
#include "platform/facade_paths.hpp"
#include "platform/windows/final_path.hpp"
#include "platform/windows/wide_text.hpp"

namespace sorrelbay::platform {

namespace wp = core::windows_paths;

namespace {

// A function-local static, built once on first use and shared by every comparison; it only
// forwards to win::resolve_final_path.
const wp::FinalPathResolver& system_resolver() {
    static const wp::FinalPathResolver resolver = [](std::u16string_view path) {
        return win::resolve_final_path(path);
    };
    return resolver;
}

}  // namespace

std::filesystem::path platform_system_drive_root() {
    // SystemDrive, or "C:" when it is unset or unreadable; used as found.
    std::wstring drive = L"C:";
    wchar_t buffer[512];
    const DWORD n = GetEnvironmentVariableW(L"SystemDrive", buffer, static_cast<DWORD>(std::size(buffer)));
    // On success n counts the copied units without the NUL; a value that does not fit makes the
    // call answer the size it needs, which is at least 512, so it fails this check and C: stays.
    if (n > 0 && n < std::size(buffer)) {
        const std::u16string_view units(reinterpret_cast<const char16_t*>(buffer), n);
        // A value that fails strict UTF-16 decoding is ignored, keeping the default.
        if (util::utf16_to_utf8_strict(units)) drive.assign(buffer, n);
    }
    // Adds the backslash so the result names the drive's root, e.g. C: becomes C:\.
    return std::filesystem::path(drive + L"\\");
}

std::string platform_display_path(const std::filesystem::path& path) {
    return wp::strip_verbatim_path_prefix(win::path_units(path));
}

std::filesystem::path platform_display_form(const std::filesystem::path& path) {
    // Round-trips through UTF-8, so units that do not decode are replaced by the lossy conversion
    // rather than kept.
    return win::path_from_units(util::utf8_to_utf16_lossy(platform_display_path(path)));
}

std::string platform_path_key(const std::filesystem::path& path) {
    return wp::path_comparison_key(win::path_units(path), system_resolver());
}

bool platform_paths_equivalent(const std::filesystem::path& a, const std::filesystem::path& b) {
    return wp::path_keys_equal(win::path_units(a), win::path_units(b), system_resolver());
}

bool platform_path_is_within(const std::filesystem::path& path, const std::filesystem::path& base) {
    return wp::path_key_is_within(win::path_units(path), win::path_units(base), system_resolver());
}

std::optional<std::filesystem::path> platform_relative_path(const std::filesystem::path& path,
                                                            const std::filesystem::path& base) {
    // Equivalent paths answer an empty path at once, without asking relative_display_path.
    if (platform_paths_equivalent(path, base)) return std::filesystem::path();
    auto rest = wp::relative_display_path(win::path_units(path), win::path_units(base), system_resolver());
    if (!rest) return std::nullopt;
    return win::path_from_units(util::utf8_to_utf16_lossy(*rest));
}

std::optional<FirstComponentBelow> platform_first_component_below(const std::filesystem::path& path,
                                                                  const std::filesystem::path& base) {
    const auto rest = wp::relative_display_path(win::path_units(path), win::path_units(base), system_resolver());
    if (!rest) return std::nullopt;
    // The text before the first backslash is the top component, e.g. a\b\c gives a with more set
    // to true, and a alone gives a with more set to false.
    const std::size_t separator = rest->find('\\');
    const bool more = separator != std::string::npos;
    const std::string first = more ? rest->substr(0, separator) : *rest;
    return FirstComponentBelow{win::path_from_units(util::utf8_to_utf16_lossy(first)), more};
}

}  // namespace sorrelbay::platform
