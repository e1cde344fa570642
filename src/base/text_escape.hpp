#pragma once

// Escaping text from the file system or from tools before it reaches a message or a log line, so
// it cannot forge fields or lines or move the terminal's cursor. Invalid UTF-8 becomes U+FFFD
// first. The control characters are C0, DEL and C1 (U+0080 to U+009F).

#include <string>
#include <string_view>

namespace sorrelbay::util {

// The quoted-literal body: a backslash before each double quote and backslash, "\t", "\r", "\n"
// and "\0" for those characters, and "\u{hex}" (no leading zeros) for the other controls.
std::string escape_literal_text(std::string_view text);

// A double quote, `escape_literal_text`, and a closing double quote.
std::string quote_text_literal(std::string_view text);

// A bare log field value: "\n", "\r", "\t", and "\u{XX}" (two digits) for the other controls;
// quotes and backslashes stay as they are.
std::string escape_control_characters(std::string_view text);

}  // namespace sorrelbay::util
