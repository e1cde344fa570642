/*
 * Turns nodes of the TOML value tree into strings, booleans, unsigned integers, string lists and
 * indices into closed word sets, and builds the error messages those decoders return. Each
 * deserialize function checks the node's kind first; a wrong kind gives an invalid-type error at
 * the node's span that says what was found. next_toml_value_as and TomlArrayReader wrap these
 * decoders for table entries and array elements. The content variants run the same decoder and
 * then drop the span, so an enclosing table step can supply its own through locate.
 */
#include "base/toml_decode.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "base/text_escape.hpp"

namespace sorrelbay::util {
namespace {

// A found string appears in messages as quote_text_literal renders it.
std::string quoted_for_message(std::string_view text) { return quote_text_literal(text); }

// std::to_chars gives the shortest round-trip text, so 3.0 comes out as "3" and gets ".0" appended
// to read "3.0". Text such as "2.5" or "1e+20" already holds '.' or 'e' and is kept as it is. NaN
// and the infinities are handled before to_chars with their own spellings. Sixty-four bytes hold
// any shortest double text.
std::string float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// Only a failed result loses its span; a success passes through untouched. An error without a span
// lets the enclosing table step's locate fill in the entry value's span.
template <typename T>
TomlResult<T> without_span(TomlResult<T> result) {
    if (!result) result.error().span.reset();
    return result;
}

}  // namespace

// A datetime has no wording of its own and is described as "map". The return after the switch
// covers a kind value outside the listed cases.
std::string describe_found_toml_value(const TomlValue& value) {
    switch (value.kind) {
        case TomlKind::String:
            return "string " + quoted_for_message(value.text);
        case TomlKind::Integer:
            return "integer `" + std::to_string(value.integer) + "`";
        case TomlKind::Float:
            return "floating point `" + float_text(value.floating) + "`";
        case TomlKind::Boolean:
            return std::string("boolean `") + (value.boolean ? "true" : "false") + "`";
        case TomlKind::Array:
            return "sequence";
        case TomlKind::Datetime:
        case TomlKind::Table:
            return "map";
    }
    return "map";
}

// Unlike the plain errors below, this one is anchored at the offending value.
TomlDecodeError invalid_type_error(const TomlValue& value, std::string_view expected) {
    return TomlDecodeError::at("invalid type: " + describe_found_toml_value(value) + ", expected " +
                                   std::string(expected),
                               value.span);
}

// These errors start without a span; the table step's locate gives them one. An empty field list
// gets its own wording instead of the list text.
TomlDecodeError unknown_field_error(std::string_view key, std::span<const std::string_view> fields) {
    if (fields.empty()) return TomlDecodeError::plain("unknown field `" + std::string(key) + "`, there are no fields");
    return TomlDecodeError::plain("unknown field `" + std::string(key) + "`, expected " + expected_names_text(fields));
}

TomlDecodeError missing_field_error(std::string_view key) {
    return TomlDecodeError::plain("missing field `" + std::string(key) + "`");
}

TomlDecodeError duplicate_field_error(std::string_view key) {
    return TomlDecodeError::plain("duplicate field `" + std::string(key) + "`");
}

TomlDecodeError unknown_variant_error(std::string_view text, std::span<const std::string_view> words) {
    return TomlDecodeError::plain("unknown variant `" + std::string(text) + "`, expected " + expected_names_text(words));
}

TomlDecodeError invalid_length_error(std::size_t length, std::string_view expected) {
    return TomlDecodeError::plain("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

TomlResult<std::string> deserialize_toml_string(const TomlValue& value) {
    if (!value.is_string()) return Unexpected(invalid_type_error(value, "a string"));
    return value.text;
}

// Elements are decoded in order. The first element that is not a string ends the call with that
// element's error and its span, and the partial list is dropped.
TomlResult<std::vector<std::string>> deserialize_toml_string_list(const TomlValue& value) {
    if (!value.is_array()) return Unexpected(invalid_type_error(value, "a sequence"));
    std::vector<std::string> texts;
    texts.reserve(value.array.size());
    for (const auto& element : value.array) {
        auto text = deserialize_toml_string(element);
        if (!text) return Unexpected(std::move(text).error());
        texts.push_back(std::move(*text));
    }
    return texts;
}

TomlResult<bool> deserialize_toml_bool(const TomlValue& value) {
    if (!value.is_boolean()) return Unexpected(invalid_type_error(value, "a boolean"));
    return value.boolean;
}

// The range is checked in signed 64-bit before the narrowing cast. For example, -1 and 4294967296
// fail with "invalid value" at the span, and 4294967295 passes. A float such as 5.0 is the wrong
// kind and gives an invalid-type error.
TomlResult<std::uint32_t> deserialize_toml_u32(const TomlValue& value) {
    if (!value.is_integer()) return Unexpected(invalid_type_error(value, "u32"));
    if (value.integer < 0 || value.integer > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
        return Unexpected(TomlDecodeError::at(
            "invalid value: integer `" + std::to_string(value.integer) + "`, expected u32", value.span));
    }
    return static_cast<std::uint32_t>(value.integer);
}

// Only negatives are rejected, because every non-negative int64 fits in a uint64. The largest
// value accepted is therefore the int64 maximum.
TomlResult<std::uint64_t> deserialize_toml_u64(const TomlValue& value, std::string_view expected) {
    if (!value.is_integer()) return Unexpected(invalid_type_error(value, expected));
    if (value.integer < 0) {
        return Unexpected(TomlDecodeError::at("invalid value: integer `" + std::to_string(value.integer) +
                                                  "`, expected " + std::string(expected),
                                              value.span));
    }
    return static_cast<std::uint64_t>(value.integer);
}

// The words are scanned linearly and compared case-sensitively. The first match wins, so if a word
// appears twice the earlier index is returned.
TomlResult<std::size_t> match_word(std::string_view text, const TomlWordSet& set) {
    for (std::size_t i = 0; i < set.words.size(); ++i) {
        if (set.words[i].size() == text.size() && set.words[i] == text) return i;
    }
    return Unexpected(unknown_variant_error(text, set.words));
}

// The string form is located at the string itself, because match_word's error has no span. The
// table form needs exactly one entry; an empty table also fails with the single-key message. An
// unknown key is marked at the key's span. The entry's value must be empty, so { a = {} } and { a
// = [] } both yield a's index, while { a = 1 } is an invalid-type error expecting "unit variant
// <type>::a".
TomlResult<std::size_t> deserialize_toml_word(const TomlValue& value, const TomlWordSet& set) {
    const std::string expected = "enum " + std::string(set.type_name);
    if (value.is_string()) {
        auto word = match_word(value.text, set);
        if (!word) word.error().locate(value.span);
        return word;
    }
    if (!value.is_table()) return Unexpected(invalid_type_error(value, expected));
    if (value.table.size() != 1) {
        return Unexpected(TomlDecodeError::at("invalid value: map, expected map with a single key", value.span));
    }
    const TomlEntry& entry = value.table.front();
    auto word = match_word(entry.key, set);
    if (!word) {
        word.error().locate(entry.key_span);
        return word;
    }
    const TomlValue& unit = entry.value;
    // An empty array counts as a unit value, just like an empty table.
    const bool empty = (unit.is_table() && unit.table.empty()) || (unit.is_array() && unit.array.empty());
    if (!empty) return Unexpected(invalid_type_error(unit, "unit variant " + std::string(set.type_name) + "::" +
                                                               std::string(entry.key)));
    return word;
}

TomlResult<std::string> next_toml_value_as_string(const TomlEntry& entry) {
    return next_toml_value_as(entry, [](const TomlValue& v) { return deserialize_toml_string(v); });
}

TomlResult<std::optional<bool>> next_toml_element_as_bool(TomlArrayReader& reader) {
    return reader.next_element([](const TomlValue& v) { return deserialize_toml_bool(v); });
}

// The content decoders apply the same kind and range rules as the deserialize functions but return
// errors without a span.
TomlResult<std::string> decode_string_from_content(const TomlValue& value) {
    return without_span(deserialize_toml_string(value));
}

TomlResult<std::vector<std::string>> decode_string_list_from_content(const TomlValue& value) {
    return without_span(deserialize_toml_string_list(value));
}

TomlResult<bool> decode_bool_from_content(const TomlValue& value) {
    return without_span(deserialize_toml_bool(value));
}

TomlResult<std::uint64_t> decode_u64_from_content(const TomlValue& value, std::string_view expected) {
    return without_span(deserialize_toml_u64(value, expected));
}

}  // namespace sorrelbay::util
