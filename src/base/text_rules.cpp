/*
 * Unicode-aware checks over UTF-8 views: white space and control-character tests, splitting and
 * trimming, plus ASCII-only case folding and a formatter for lists of expected names. decode_at
 * reads one scalar forward and decode_before reads one backward. Both report invalid or truncated
 * sequences as U+FFFD with length 1, so stray bytes never count as white space or controls and
 * scanning still advances one byte. Returned views and pieces point into the caller's text, which
 * must outlive them.
 */
#include "base/text_rules.hpp"

#include <cstddef>

namespace sorrelbay::util {
namespace {

// Decodes the scalar at `pos`; an invalid sequence yields the lead byte itself with length 1, so
// stray bytes are never mistaken for white space or control characters above U+007F.
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t& length) noexcept {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    length = 1;
    if (b0 < 0x80) return b0;
    std::size_t need = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        need = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        need = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        need = 3;
        cp = b0 & 0x07;
    } else {
        return 0xFFFD;
    }
    // A sequence cut short by the end of the text is invalid: "\xE2\x80" at position 0 needs two
    // more bytes, but only one follows.
    if (pos + need >= text.size()) return 0xFFFD;
    for (std::size_t i = 1; i <= need; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (b & 0x3F);
    }
    length = need + 1;
    return cp;
}

// The scalar that ends at `end` (exclusive), with its length.
char32_t decode_before(std::string_view text, std::size_t end, std::size_t& length) noexcept {
    // Requires end of at least 1. Steps back over at most three continuation bytes to a lead byte.
    // For "a\xE3\x80\x80" with end 4, it stops at index 1 and decodes U+3000 with length 3.
    std::size_t start = end - 1;
    std::size_t back = 0;
    while (start > 0 && back < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
        ++back;
    }
    std::size_t decoded_length = 0;
    const char32_t cp = decode_at(text, start, decoded_length);
    // The decoded sequence must end exactly at end; otherwise only the last byte is reported, as
    // U+FFFD.
    if (start + decoded_length == end) {
        length = decoded_length;
        return cp;
    }
    length = 1;
    return 0xFFFD;
}

}  // namespace

bool is_unicode_white_space(char32_t cp) noexcept {
    // The set is the Unicode White_Space property: U+0009 to U+000D, U+2000 to U+200A and the nine
    // single code points below.
    if (cp >= 0x09 && cp <= 0x0D) return true;
    if (cp >= 0x2000 && cp <= 0x200A) return true;
    switch (cp) {
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return false;
    }
}

bool is_control_character(char32_t cp) noexcept {
    // Covers C0, DEL and C1; U+0085 is both a control and white space.
    return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
}

std::size_t white_space_length_at(std::string_view text, std::size_t pos) noexcept {
    // Yields the byte length of the white-space scalar at pos, or 0 when there is none or pos is
    // past the end.
    if (pos >= text.size()) return 0;
    std::size_t length = 0;
    return is_unicode_white_space(decode_at(text, pos, length)) ? length : 0;
}

std::vector<std::string_view> split_at_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t space = white_space_length_at(text, pos);
        if (space == 0) {
            // Non-space bytes advance one at a time. A continuation byte decodes as U+FFFD, so it
            // is never taken for white space.
            ++pos;
            continue;
        }
        // A run of white space of any length closes a piece, and empty pieces are never added. So
        // "a", no-break space, space, "b" gives "a" and "b", and empty or all-space text gives no
        // pieces.
        if (pos > start) pieces.push_back(text.substr(start, pos - start));
        pos += space;
        start = pos;
    }
    if (pos > start) pieces.push_back(text.substr(start, pos - start));
    return pieces;
}

bool starts_with_white_space(std::string_view text) noexcept {
    if (text.empty()) return false;
    std::size_t length = 0;
    return is_unicode_white_space(decode_at(text, 0, length));
}

bool ends_with_white_space(std::string_view text) noexcept {
    if (text.empty()) return false;
    std::size_t length = 0;
    return is_unicode_white_space(decode_before(text, text.size(), length));
}

std::string_view trim_white_space(std::string_view text) noexcept {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        std::size_t length = 0;
        if (!is_unicode_white_space(decode_at(text, begin, length))) break;
        begin += length;
    }
    // Trims the front first, then the back, never past begin, so all-space text yields an empty
    // view.
    while (end > begin) {
        std::size_t length = 0;
        if (!is_unicode_white_space(decode_before(text, end, length))) break;
        end -= length;
    }
    return text.substr(begin, end - begin);
}

bool contains_control_character(std::string_view text) noexcept {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t length = 0;
        const char32_t cp = decode_at(text, pos, length);
        // U+FFFD from invalid bytes is skipped, so a lone 0x85 byte is not read as the C1 control
        // U+0085.
        if (cp != 0xFFFD && is_control_character(cp)) return true;
        pos += length;
    }
    return false;
}

bool contains_white_space(std::string_view text) noexcept {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t length = 0;
        if (is_unicode_white_space(decode_at(text, pos, length))) return true;
        pos += length;
    }
    return false;
}

char ascii_lower(char c) noexcept {
    // Only A to Z change. Bytes of 0x80 and above are left as they are, so non-ASCII letters keep
    // their case.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool ascii_equals_ignore_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

bool ascii_starts_with_ignore_case(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() && ascii_equals_ignore_case(text.substr(0, prefix.size()), prefix);
}

bool ascii_contains_ignore_case(std::string_view text, std::string_view needle) noexcept {
    // An empty needle matches any text, even empty text, at position 0.
    if (needle.size() > text.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
        if (ascii_equals_ignore_case(text.substr(i, needle.size()), needle)) return true;
    }
    return false;
}

std::string expected_names_text(std::span<const std::string_view> names) {
    // Appended rather than "`" + ...: g++ 12 at -O3 warns falsely (-Wrestrict) on that form.
    auto ticked = [](std::string_view name) {
        std::string text(1, '`');
        text.append(name).push_back('`');
        return text;
    };
    // E.g. no names gives "nothing", one gives "`a`", two give "`a` or `b`", and three give "one
    // of `a`, `b`, `c`".
    if (names.empty()) return "nothing";
    if (names.size() == 1) return ticked(names[0]);
    if (names.size() == 2) return ticked(names[0]) + " or " + ticked(names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += ticked(names[i]);
    }
    return out;
}

}  // namespace sorrelbay::util
