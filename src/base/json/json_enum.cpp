/*
 * Reads enumeration values from a stream reader or from a buffered value and resolves each through
 * a JsonEnumTable. decode_json_enum chooses the path by the first non-space character. A string
 * goes to read_json_enum_string_variant. A '{' opens one nesting level, then
 * read_json_enum_keyed_variant takes the key and colon, followed by a null unit value and the
 * closing brace. Every match goes through match_json_enum_name, whose failures carry no position
 * until a reader locates them.
 */
#include "base/json/json_enum.hpp"

#include <vector>

#include "base/json/json_values.hpp"

namespace sorrelbay::util::json {

namespace {

// Lists every accepted name, aliases included, in table order for the message.
std::string unknown_variant(const JsonEnumTable& table, std::string_view text) {
    std::vector<std::string_view> names;
    names.reserve(table.accepted.size());
    for (const auto& entry : table.accepted) names.push_back(entry.name);
    return json_unknown_variant_message(text, names.data(), names.size());
}

}  // namespace

JsonResult<std::uint8_t> match_json_enum_name(const JsonEnumTable& table, std::string_view text) {
    for (const auto& entry : table.accepted) {
        // Linear search where the first entry with the exact name wins, so a name listed twice
        // reads as its first index.
        if (entry.name.size() == text.size() && entry.name == text) return entry.index;
    }
    return Unexpected(json_data_error(unknown_variant(table, text)));
}

JsonResult<std::uint8_t> read_json_enum_string_variant(JsonReader& reader, const JsonEnumTable& table) {
    auto next = reader.peek_after_whitespace();
    if (!next) return Unexpected(reader.eof_error("EOF while parsing a value"));
    if (*next != '"') return Unexpected(reader.invalid_type_error("variant identifier"));
    auto text = reader.read_string_token();
    if (!text) return Unexpected(std::move(text).error());
    auto index = match_json_enum_name(table, *text);
    // The string has already been read, so the unknown-variant error gets the reader's current
    // position.
    if (!index) reader.locate(index.error());
    return index;
}

JsonResult<std::uint8_t> read_json_enum_keyed_variant(JsonReader& reader, const JsonEnumTable& table) {
    auto next = reader.peek_after_whitespace();
    if (!next) return Unexpected(reader.eof_error("EOF while parsing an object"));
    // An empty object `{}` names no variant and reports "expected value" at the brace.
    if (*next == '}') return Unexpected(reader.syntax_error_at(reader.position(), "expected value"));
    if (*next != '"') return Unexpected(reader.syntax_error_at(reader.position(), "key must be a string"));
    auto text = reader.read_string_token();
    if (!text) return Unexpected(std::move(text).error());
    auto index = match_json_enum_name(table, *text);
    if (!index) {
        reader.locate(index.error());
        return index;
    }
    if (auto ok = reader.expect_colon(); !ok) return Unexpected(std::move(ok).error());
    return index;
}

JsonResult<std::uint8_t> decode_json_enum(JsonReader& reader, const JsonEnumTable& table) {
    auto next = reader.peek_after_whitespace();
    if (!next) return Unexpected(reader.eof_error("EOF while parsing a value"));
    if (*next == '"') return read_json_enum_string_variant(reader, table);
    if (*next != '{') return Unexpected(reader.syntax_error_at(reader.position(), "expected value"));

    // The nesting check runs before the brace is consumed, so a too-deep error points at the
    // brace; leave_nesting is called only after the closing brace.
    if (auto ok = reader.enter_nesting(reader.position()); !ok) return Unexpected(std::move(ok).error());
    reader.advance();
    auto index = read_json_enum_keyed_variant(reader, table);
    if (!index) return index;
    if (auto ok = expect_json_null_unit_value(reader); !ok) return Unexpected(std::move(ok).error());
    auto close = reader.peek_after_whitespace();
    if (!close) return Unexpected(reader.eof_error("EOF while parsing an object"));
    // After the unit value only '}' may follow: {"A":null,"B":null} fails with "expected value" at
    // the comma.
    if (*close != '}') return Unexpected(reader.syntax_error_at(reader.position(), "expected value"));
    reader.advance();
    reader.leave_nesting();
    return index;
}

JsonResult<std::uint8_t> decode_json_enum_from_content(const JsonContent& content, const JsonEnumTable& table) {
    // A bare string skips the unit check entirely.
    if (content.kind == JsonContentKind::String) return match_json_enum_name(table, content.text);
    if (content.kind != JsonContentKind::Object) {
        return Unexpected(json_data_error(json_invalid_type_message(json_found_of_content(content), "string or map")));
    }
    // An empty object and an object with two or more keys fail with the same message.
    if (content.members.size() != 1) {
        return Unexpected(json_data_error(json_invalid_value_message("map", "map with a single key")));
    }
    const auto& [name, value] = content.members.front();
    auto index = match_json_enum_name(table, name);
    if (!index) return index;
    // Both null and {} count as the unit value; any other value, such as 1 or [], fails as
    // "invalid type: ..., expected unit".
    const bool unit = value.kind == JsonContentKind::Null ||
                      (value.kind == JsonContentKind::Object && value.members.empty());
    if (!unit) return Unexpected(json_data_error(json_invalid_type_message(json_found_of_content(value), "unit")));
    return index;
}

}  // namespace sorrelbay::util::json
