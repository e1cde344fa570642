#pragma once

// The TOML reader: parses a document into the project's value tree with byte spans. The only
// place that sees the parsing library.

#include <string_view>

#include "base/result.hpp"
#include "base/toml_decode_error.hpp"
#include "base/toml_input_check.hpp"
#include "base/toml_value.hpp"

namespace sorrelbay::util {

// On failure the error carries a span and the document text, ready to render.
Result<TomlDocument, TomlDecodeError> parse_toml_document(std::string_view text,
                                                          const TomlReadLimits& limits = {});

}  // namespace sorrelbay::util
