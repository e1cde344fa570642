#pragma once

// The one JSON string writer of the program's own compact and pretty writers.

#include <string>
#include <string_view>

namespace sorrelbay::util::json {

// Appends the text as a JSON string: quote and backslash escaped, the short escapes for
// backspace, tab, line feed, form feed and carriage return, "\u00xx" for the other controls;
// everything else (solidus, U+007F, non-ASCII) copied as it is.
void write_json_escaped_string(std::string& out, std::string_view text);

}  // namespace sorrelbay::util::json
