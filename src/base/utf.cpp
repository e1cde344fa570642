/*
 * Converts between UTF-8, UTF-16 and code points, with decode_utf8 behind every function that
 * reads UTF-8 and append_utf8 behind the UTF-8 writers. Invalid UTF-8 is replaced one maximal
 * invalid subpart at a time. The lossy converters, the validity check, the scalar count and the
 * prefix length all step over the same byte spans, so they agree with each other. UTF-16 input
 * pairs surrogates and either refuses or replaces a lone one.
 */
#include "base/utf.hpp"

namespace sorrelbay::util {

namespace {

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Decodes one scalar value at `i`; returns its length, or 0 for an invalid sequence (in which case
// `invalid_len` holds the length of the maximal invalid subpart, at least 1).
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp, std::size_t& invalid_len) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    invalid_len = 1;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len = 0;
    // lo and hi bound only the second byte. E0 needs A0 or above, which excludes overlong 3-byte
    // forms, and ED stops at 9F, which excludes surrogates. F0 needs 90 or above, and F4 stops at
    // 8F so nothing exceeds U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // C0, C1, F5..FF and bare continuation bytes 80..BF can never start a sequence;
        // invalid_len stays 1.
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) {
            // A truncated sequence counts the k bytes seen so far as the invalid subpart; E2 82 at
            // the end of input becomes one U+FFFD covering 2 bytes.
            invalid_len = k;
            return 0;
        }
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char min = (k == 1) ? lo : 0x80;
        const unsigned char max = (k == 1) ? hi : 0xBF;
        if (b < min || b > max) {
            // The offending byte is not consumed, so it is decoded afresh as the start of the next
            // sequence; E2 41 yields U+FFFD, then 'A'.
            invalid_len = k;
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    return len;
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
    // Surrogates and values past U+10FFFF have no UTF-8 form, so they are written as U+FFFD.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementCharacter;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::u16string utf8_to_utf16_lossy(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        std::size_t bad = 0;
        const std::size_t n = decode_utf8(text, i, cp, bad);
        if (n == 0) {
            out.push_back(static_cast<char16_t>(kReplacementCharacter));
            i += bad;
            continue;
        }
        i += n;
        // A supplementary code point becomes a surrogate pair. U+1F600 minus 0x10000 is 0xF600,
        // which gives high 0xD800 + 0x3D = 0xD83D and low 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

namespace {

std::optional<std::string> utf16_to_utf8(std::u16string_view text, bool strict) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t u = text[i];
        // Only a high surrogate directly followed by a low one forms a pair. A low before a high,
        // or a high at the end, is unpaired.
        if (is_high_surrogate(u) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            const char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            append_utf8(out, cp);
            ++i;
        } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
            if (strict) return std::nullopt;
            append_utf8(out, kReplacementCharacter);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text) { return utf16_to_utf8(text, true); }

// The non-strict pass has no path that returns none, so the optional always holds a value.
std::string utf16_to_utf8_lossy(std::u16string_view text) { return *utf16_to_utf8(text, false); }

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp = 0;
        std::size_t bad = 0;
        const std::size_t n = decode_utf8(bytes, i, cp, bad);
        if (n == 0) {
            append_utf8(out, kReplacementCharacter);
            i += bad;
        } else {
            // A valid sequence is copied byte for byte rather than re-encoded.
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::u32string utf8_code_points_lossy(std::string_view bytes) {
    std::u32string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp = 0;
        std::size_t bad = 0;
        const std::size_t n = decode_utf8(bytes, i, cp, bad);
        out.push_back(n == 0 ? kReplacementCharacter : cp);
        i += n == 0 ? bad : n;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp = 0;
        std::size_t bad = 0;
        const std::size_t n = decode_utf8(bytes, i, cp, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::u16string encode_wide_nul(std::u16string_view text) {
    std::u16string out(text);
    out.push_back(u'\0');
    return out;
}

std::u16string encode_wide_nul(std::string_view utf8_text) {
    std::u16string out = utf8_to_utf16_lossy(utf8_text);
    out.push_back(u'\0');
    return out;
}

bool contains_nul(std::string_view text) noexcept { return text.find('\0') != std::string_view::npos; }

bool contains_nul(std::u16string_view text) noexcept { return text.find(u'\0') != std::u16string_view::npos; }

std::size_t utf8_scalar_count(std::string_view text) noexcept {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        std::size_t bad = 0;
        const std::size_t n = decode_utf8(text, i, cp, bad);
        i += (n == 0) ? bad : n;
        ++count;
    }
    return count;
}

std::size_t utf8_prefix_bytes(std::string_view text, std::size_t max_scalars) noexcept {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size() && count < max_scalars) {
        char32_t cp = 0;
        std::size_t bad = 0;
        const std::size_t n = decode_utf8(text, i, cp, bad);
        // The loop stops after max_scalars steps, so an invalid subpart is taken whole or not at
        // all and the returned length never splits a sequence.
        i += (n == 0) ? bad : n;
        ++count;
    }
    return i;
}

}  // namespace sorrelbay::util
