#pragma once

// UTF-16 views of paths and texts for Win32 calls (wchar_t is 16-bit on this target).

#include <filesystem>
#include <string>
#include <string_view>

namespace sorrelbay::platform::win {

inline std::u16string_view path_units(const std::filesystem::path& path) noexcept {
    const std::wstring& native = path.native();
    return {reinterpret_cast<const char16_t*>(native.data()), native.size()};
}

inline std::wstring to_wstring(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

inline std::u16string to_u16(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

inline std::filesystem::path path_from_units(std::u16string_view units) {
    return std::filesystem::path(to_wstring(units));
}

}  // namespace sorrelbay::platform::win
