#include "core/history/quoted_text.hpp"

#include <cstdio>

#include "core/shared/path_text.hpp"
#include "core/util/bounded_text.hpp"
#include "core/util/utf.hpp"

namespace sorrelbay::core::history {

namespace {

void append_hex_escape(std::string& out, unsigned value) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "\\u{%x}", value);
    out += hex;
}

}  // namespace

std::string quote_text_literal(std::string_view text) {
    const std::string valid = util::utf8_lossy(text);
    std::string out;
    out.reserve(valid.size() + 2);
    out.push_back('"');
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto c = static_cast<unsigned char>(valid[i]);
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '\n': out += "\\n"; continue;
            case 0: out += "\\0"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            append_hex_escape(out, c);
        } else if (c == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) < 0xA0) {
            // U+0080..U+009F, the C1 controls (the second byte of a valid sequence is >= 0x80).
            append_hex_escape(out, static_cast<unsigned char>(valid[i + 1]));
            ++i;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
    return out;
}

std::string quoted_display_path(const std::filesystem::path& path) {
    return quote_text_literal(display_path_text(path));
}

std::string quoted_bounded_text(std::string_view text) {
    return quote_text_literal(util::truncate_characters_with_marker(text, util::kBoundedTextMaxCharacters));
}

}  // namespace sorrelbay::core::history
