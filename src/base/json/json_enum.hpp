#pragma once

// Enumeration values in JSON: the name as a string, or a one-key object whose key is the name and
// whose value is null. An enumeration value is the index of its name in the enumeration's table.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/json/json_content.hpp"
#include "base/json/json_reader.hpp"

namespace sorrelbay::util::json {

// The accepted names in the order the unknown-variant error lists them (an alias at its place),
// each with the index it reads as.
struct JsonEnumName {
    std::string_view name;
    std::uint8_t index;
};

struct JsonEnumTable {
    std::span<const JsonEnumName> accepted;
};

// The index of a name matched whole and case-sensitively, else "unknown variant `x`, expected ..."
// without a position.
JsonResult<std::uint8_t> match_json_enum_name(const JsonEnumTable& table, std::string_view text);

// Reader before a value: a JSON string naming the variant ("invalid type: <found>, expected
// variant identifier" for anything else). Leaves the reader after the closing quote.
JsonResult<std::uint8_t> read_json_enum_string_variant(JsonReader& reader, const JsonEnumTable& table);
// Reader just inside an opened '{': the one key, matched, and the ':' after it.
JsonResult<std::uint8_t> read_json_enum_keyed_variant(JsonReader& reader, const JsonEnumTable& table);

// Both forms: a string, or '{' (one nesting level), the keyed variant, null, '}'.
JsonResult<std::uint8_t> decode_json_enum(JsonReader& reader, const JsonEnumTable& table);

template <typename E>
JsonResult<E> decode_json_enum_as(JsonReader& reader, const JsonEnumTable& table) {
    auto index = decode_json_enum(reader, table);
    if (!index) return Unexpected(std::move(index).error());
    return static_cast<E>(*index);
}

// From a buffered value: a text, or an object with exactly one key whose value is null or an
// empty object. Errors have no position ("invalid type: <found>, expected string or map",
// "invalid value: map, expected map with a single key", "invalid type: <found>, expected unit").
JsonResult<std::uint8_t> decode_json_enum_from_content(const JsonContent& content, const JsonEnumTable& table);

}  // namespace sorrelbay::util::json
