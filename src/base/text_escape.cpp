/*
 * Escapes text in two styles that share one loop. The quoted-literal style also backslashes quotes
 * and backslashes and writes NUL as "\0". The bare field style leaves those alone and pads hex to
 * two digits. Input passes through utf8_lossy first, so the byte tests only ever see valid UTF-8.
 */
#include "base/text_escape.hpp"

#include <cstdio>

#include "base/utf.hpp"

namespace sorrelbay::util {

namespace {

enum class EscapeForm { Literal, BareField };

void append_hex_escape(std::string& out, unsigned value, EscapeForm form) {
    char hex[16];
    std::snprintf(hex, sizeof hex, form == EscapeForm::Literal ? "\\u{%x}" : "\\u{%02x}", value);
    out += hex;
}

std::string escape_text(std::string_view text, EscapeForm form) {
    const std::string valid = utf8_lossy(text);
    std::string out;
    out.reserve(valid.size() + 2);
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto c = static_cast<unsigned char>(valid[i]);
        if (form == EscapeForm::Literal && (c == '"' || c == '\\')) {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == 0 && form == EscapeForm::Literal) {
            out += "\\0";
        } else if (c < 0x20 || c == 0x7F) {
            append_hex_escape(out, c, form);
        } else if (c == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
            // A C1 control: two bytes in UTF-8.
            append_hex_escape(out, static_cast<unsigned char>(valid[i + 1]), form);
            ++i;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

}  // namespace

std::string escape_literal_text(std::string_view text) { return escape_text(text, EscapeForm::Literal); }

std::string quote_text_literal(std::string_view text) {
    std::string out(1, '"');
    out += escape_literal_text(text);
    out.push_back('"');
    return out;
}

std::string escape_control_characters(std::string_view text) { return escape_text(text, EscapeForm::BareField); }

}  // namespace sorrelbay::util
