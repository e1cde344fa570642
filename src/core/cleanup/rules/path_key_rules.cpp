/*
 * Builds the path-key rule sets used to compare catalog paths: a Windows set and a POSIX set that
 * work on path text alone, and a host set. The host set starts from the build target's grammar,
 * meaning its containment test and style. It then replaces the key function with the platform's
 * own path key and the absolute test with std::filesystem's is_absolute.
 */
#include "core/cleanup/rules/path_key_rules.hpp"

#include "base/windows_path_identity.hpp"
#include "base/utf.hpp"
#include "base/path_text.hpp"
#include "platform/build_target.hpp"
#include "platform/facade_paths.hpp"
#include "base/posix_path_key.hpp"

namespace sorrelbay::core::cleanup::rules {

namespace {

// Follows std::filesystem on the host, so a POSIX build treats "C:\x" as relative.
bool host_absolute(const std::filesystem::path& path) { return path.is_absolute(); }

// A drive letter with a separator ("C:\"), or a UNC or device path ("\\server\share", "\\?\C:\").
bool windows_absolute(const std::filesystem::path& path) {
    const std::u16string units = util::path_utf16_units(path);
    auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
    // A drive needs a separator right after the colon, so the drive-relative "C:" and "C:foo" are
    // not absolute, and neither is "1:\".
    if (units.size() >= 3 && units[1] == u':' && separator(units[2])) {
        const char16_t d = units[0];
        return (d >= u'a' && d <= u'z') || (d >= u'A' && d <= u'Z');
    }
    // A single leading separator ("\foo") is not absolute. At least three units are needed, so
    // "\\" alone is not absolute either.
    return units.size() >= 3 && separator(units[0]) && separator(units[1]);
}

bool posix_absolute(const std::filesystem::path& path) {
    const std::string bytes = util::path_to_utf8(path);
    // An empty path is not absolute.
    return !bytes.empty() && bytes.front() == '/';
}

}  // namespace

PathKeyRules platform_path_key_rules() {
    // The target's grammar, with the keys and absolute test of the machine's own path identity.
    PathKeyRules rules = posix_path_key_rules();
    // Only key_is_within and style survive from the chosen set, because the next two lines
    // overwrite key and is_absolute.
    if (platform::kWindowsTarget) rules = windows_path_key_rules();
    rules.key = [](const std::filesystem::path& path) { return platform::platform_path_key(path); };
    rules.is_absolute = host_absolute;
    return rules;
}

PathKeyRules windows_path_key_rules() {
    return {[](const std::filesystem::path& path) { return windows_paths::path_comparison_key(util::path_utf16_units(path)); },
            [](std::string_view path, std::string_view base) { return windows_paths::key_is_within(path, base); },
            windows_absolute, PathKeyStyle::Windows};
}

PathKeyRules posix_path_key_rules() {
    return {[](const std::filesystem::path& path) { return platform::posix_path_key(util::path_to_utf8(path)); },
            [](std::string_view path, std::string_view base) { return platform::posix_key_is_within(path, base); },
            posix_absolute, PathKeyStyle::Posix};
}

}  // namespace sorrelbay::core::cleanup::rules
