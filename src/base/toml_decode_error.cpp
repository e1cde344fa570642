/*
 * Builds and renders the decode error. An error starts from plain (no span) or at (with a span).
 * As the error passes outward through table steps, locate sets a span only if none is there yet,
 * and prepend_key puts the enclosing key in front. render gives a source excerpt with carets only
 * when both the span and the text are present; otherwise it gives the message with the dotted key
 * path.
 */
#include "base/toml_decode_error.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace sorrelbay::util {

TomlDecodeError TomlDecodeError::plain(std::string message) {
    TomlDecodeError error;
    error.message = std::move(message);
    return error;
}

TomlDecodeError TomlDecodeError::at(std::string message, TomlSpan span) {
    TomlDecodeError error;
    error.message = std::move(message);
    error.span = span;
    return error;
}

// Outer table steps run after inner ones, so inserting at the front keeps the path root-first. For
// example, prepending "a" to ["b"] gives the path "a.b".
void TomlDecodeError::prepend_key(std::string key) {
    key_path.insert(key_path.begin(), std::move(key));
}

void TomlDecodeError::locate(TomlSpan fallback) {
    if (!span) span = fallback;
}

namespace {

std::string joined_key_path(const std::vector<std::string>& keys) {
    std::string out;
    for (const auto& key : keys) {
        if (!out.empty()) out += '.';
        out += key;
    }
    return out;
}

// Bytes of the form 10xxxxxx are UTF-8 continuation bytes and are not counted. A two-byte "é"
// therefore gets one caret, not two.
std::size_t scalar_count(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

std::string TomlDecodeError::render() const {
    if (!span || !text) {
        if (key_path.empty()) return message;
        return message + " for key `" + joined_key_path(key_path) + "`";
    }
    const std::string_view doc = *text;
    const std::size_t start = std::min(span->start, doc.size());
    const TomlLineColumn where = toml_line_column(doc, start);
    std::size_t line_begin = 0;
    if (start > 0) {
        const std::size_t newline = doc.rfind('\n', start - 1);
        if (newline != std::string_view::npos) line_begin = newline + 1;
    }
    std::size_t line_end = doc.find('\n', start);
    if (line_end == std::string_view::npos) line_end = doc.size();
    std::string_view line = doc.substr(line_begin, line_end - line_begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const std::size_t mark_end = std::clamp(span->end, start, line_begin + line.size());
    const std::size_t marks = std::max<std::size_t>(1, scalar_count(doc.substr(start, mark_end - start)));

    const std::string number = std::to_string(where.line);
    const std::string gutter(number.size(), ' ');
    std::string out = "TOML parse error at line " + number + ", column " + std::to_string(where.column) + "\n";
    out += gutter + " |\n";
    out += number + " | " + std::string(line) + "\n";
    out += gutter + " | " + std::string(where.column - 1, ' ') + std::string(marks, '^') + "\n";
    out += message;
    return out;
}

}  // namespace sorrelbay::util
