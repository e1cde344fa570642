#pragma once

// Value readers over the JSON reader: unsigned numbers, booleans, texts, null, the optional forms,
// and buffering of a whole value for later decoding.

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/json_content.hpp"
#include "base/json/json_reader.hpp"

namespace sorrelbay::util::json {

// Integers 0..2^64-1. A negative integer fails with the invalid-value error, a fraction, exponent,
// "-0" or an integer beyond 64 bits with the invalid-type error (floating point); any other value
// with the invalid-type error expecting "u64".
JsonResult<std::uint64_t> read_history_json_u64(JsonReader& reader);
// The same for 0..4294967295, expecting "u32"; larger integers fail with the invalid-value error.
JsonResult<std::uint32_t> read_history_json_u32(JsonReader& reader);
JsonResult<bool> read_history_json_bool(JsonReader& reader);
// An owned copy of the text, escapes decoded.
JsonResult<std::string> read_history_json_string(JsonReader& reader);

// null, else the inner reader; null is absent.
JsonResult<std::optional<std::string>> read_history_json_optional_string(JsonReader& reader);

// Reads an optional value: skips whitespace; at 'n' the exact word null gives absent; anything
// else (the end of the text included) is left to `inner`.
template <typename Inner>
auto read_json_optional(JsonReader& reader, Inner&& inner)
    -> JsonResult<std::optional<typename decltype(inner(reader))::value_type>> {
    using T = typename decltype(inner(reader))::value_type;
    auto next = reader.peek_after_whitespace();
    if (next && *next == 'n') {
        if (auto ok = reader.read_word("null"); !ok) return Unexpected(std::move(ok).error());
        return std::optional<T>();
    }
    auto value = inner(reader);
    if (!value) return Unexpected(std::move(value).error());
    return std::optional<T>(std::move(*value));
}

// Skips whitespace and requires the word null; any other value is the invalid-type error
// expecting "unit".
JsonResult<void> expect_json_null_unit_value(JsonReader& reader);

// The unsigned checks on an already classified number, as the readers above apply them; errors
// have no position.
JsonResult<std::uint64_t> json_number_as_u64(const JsonNumber& number);
JsonResult<std::uint32_t> json_number_as_u32(const JsonNumber& number);

// ---- buffering ----

// Reads one whole value into a tree. Every array and object of it takes a nesting level while it
// is read; the tree is built with an explicit stack.
JsonResult<JsonContent> buffer_history_json_value_as_content(JsonReader& reader);
// Reader at a key's opening quote: the key as an owned text.
JsonResult<std::string> next_json_key_as_content(JsonReader& reader);

}  // namespace sorrelbay::util::json
