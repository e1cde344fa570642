/*
 * Converts UTF-16 argument text to UTF-8, combining each valid surrogate pair into one code point.
 */
#include "cli/command_line.hpp"
#include "base/utf.hpp"

namespace sorrelbay::cli {

std::string argument_text_from_utf16(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            const char32_t cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                (static_cast<char32_t>(units[i + 1]) - 0xDC00);
            util::append_utf8(out, cp);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A lone surrogate becomes one 0xFF byte, which never occurs in valid UTF-8, so it
            // cannot collide with real text.
            out.push_back(static_cast<char>(0xFF));
        } else {
            util::append_utf8(out, unit);
        }
    }
    return out;
}

}  // namespace sorrelbay::cli
