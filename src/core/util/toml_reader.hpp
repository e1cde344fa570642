#pragma once

// The TOML reader: parses a document into the project's value tree with byte spans. The only
// place that sees the parsing library.

#include <cstddef>
#include <string_view>

#include "core/util/result.hpp"
#include "core/util/toml_decode_error.hpp"
#include "core/util/toml_value.hpp"

namespace sorrelbay::util {

struct TomlReadLimits {
    // Checked before the parser sees the text.
    std::size_t max_bytes = std::size_t{1} << 20;
    // Components of the full key path of any value: the table header plus every dotted key
    // leading to it, inline tables included. The parser recurses once per component.
    std::size_t max_key_components = 64;
};

// On failure the error carries a span and the document text, ready to render.
Result<TomlDocument, TomlDecodeError> parse_toml_document(std::string_view text,
                                                          const TomlReadLimits& limits = {});

}  // namespace sorrelbay::util
