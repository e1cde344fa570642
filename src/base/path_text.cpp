#include "base/path_text.hpp"

#include <algorithm>

#include "base/bounded_text.hpp"
#include "base/utf.hpp"

namespace sorrelbay::util {

std::filesystem::path path_from_utf8(std::string_view text) {
#if defined(_WIN32)
    // Converted here, not by the path type, which throws on invalid UTF-8.
    const std::u16string units = utf8_to_utf16_lossy(text);
    return std::filesystem::path(std::wstring(units.begin(), units.end()));
#else
    return std::filesystem::path(std::string(text));
#endif
}

std::string path_to_utf8(const std::filesystem::path& path) {
#if defined(_WIN32)
    // The windows form: UTF-16 units (wchar_t), possibly with unpaired surrogates.
    const auto& native = path.native();
    return utf16_to_utf8_lossy(std::u16string(native.begin(), native.end()));
#else
    return path.native();
#endif
}

std::u16string path_utf16_units(const std::filesystem::path& path) {
#if defined(_WIN32)
    return std::u16string(path.native().begin(), path.native().end());
#else
    return utf8_to_utf16_lossy(path.native());
#endif
}

std::filesystem::path path_from_utf16_units(std::u16string_view units) {
#if defined(_WIN32)
    return std::filesystem::path(std::wstring(units.begin(), units.end()));
#else
    return std::filesystem::path(utf16_to_utf8_lossy(units));
#endif
}

std::string path_text_lossy(const std::filesystem::path& path) { return utf8_lossy(path_to_utf8(path)); }

std::optional<std::string> path_text_strict(const std::filesystem::path& path) {
    std::string text = path_to_utf8(path);
    // Nothing was replaced on the way when the text is valid and gives back the very same path.
    if (!is_valid_utf8(text) || path_from_utf8(text).native() != path.native()) return std::nullopt;
    return text;
}

std::string cut_display_path_text(std::string_view display_text) {
    return truncate_characters_with_marker(display_text, kBoundedTextMaxCharacters);
}

std::string path_text_with_forward_slashes(const std::filesystem::path& path) {
    std::string text = path_text_lossy(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

}  // namespace sorrelbay::util
