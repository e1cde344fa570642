#pragma once

// The check every TOML text passes before the parsing library sees it.
//
// Why: the library (toml++ 3.3) trusts its input in places. On some malformed texts it asserts,
// and a release build turns its assertions into assumptions ("[!" as a table header, a date
// followed by "T" and no time); on most non-ASCII characters its Unicode white-space test has no
// defined result (a lone "é" outside a string); and it recurses once per key component. So it
// only ever sees a text that is syntactically valid TOML 1.0, within our limits, and without the
// one valid form it mishandles. Everything it still decides (repeated keys, redefined tables,
// values out of range) it reports as ordinary errors.

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/toml_decode_error.hpp"

namespace sorrelbay::util {

struct TomlReadLimits {
    std::size_t max_bytes = std::size_t{1} << 20;
    // Components of the full key path of any value: the table header plus every dotted key
    // leading to it, inline tables included. The parser recurses once per component.
    std::size_t max_key_components = 64;
};

// Refuses, with a span where one applies:
// - a text longer than `max_bytes`;
// - a text that is not valid UTF-8;
// - a text that is not TOML 1.0 by its grammar: expressions one per line, keys, table headers,
//   strings and their escapes, integers, floats, booleans, dates and times, arrays, inline
//   tables, comments and line breaks (a leading byte order mark is allowed);
// - in a multi-line basic string, a non-ASCII character right after a line-ending backslash and
//   the blanks and line breaks that follow it (valid TOML, but the parser tests that character
//   with its white-space test);
// - a key path with more than `max_key_components` components.
std::optional<TomlDecodeError> check_toml_input(std::string_view text, const TomlReadLimits& limits);

}  // namespace sorrelbay::util
