#pragma once

// The decode error of the TOML reader and of every decoder built on it: a message, an optional
// span, the key path from the document's root (no array positions) and, once attached, the text.

#include <optional>
#include <string>
#include <vector>

#include "base/toml_value.hpp"

namespace sorrelbay::util {

struct TomlDecodeError {
    std::string message;
    std::optional<TomlSpan> span;
    std::vector<std::string> key_path;
    std::optional<std::string> text;

    static TomlDecodeError plain(std::string message);
    static TomlDecodeError at(std::string message, TomlSpan span);

    void prepend_key(std::string key);
    // Keeps a span that is already there.
    void locate(TomlSpan fallback);

    // With a span and the text: the 1-based line and column, the source line with the span
    // marked, then the message. Otherwise the message and then the dotted key path.
    std::string render() const;
};

}  // namespace sorrelbay::util
