/*
 * Buffered decoding of the scalar history values. Each from_content checks the kind the reader
 * recorded in a JsonContent, then either returns the held value or a data error from invalid_type
 * that names what was found and what was expected. Numbers of any kind are repackaged by number_of
 * and handed to json_number_as_u64 or json_number_as_u32, which judge the value.
 */
#include "core/history/history_codec.hpp"

namespace sorrelbay::core::history {

namespace {

// The error carries no position; callers of the buffered path add their own.
JsonParseError invalid_type(const JsonContent& content, std::string_view expectation) {
    return history_error(json::json_invalid_type_message(json::json_found_of_content(content), expectation));
}

// A buffered number as the reader classified it, for the shared unsigned checks.
std::optional<json::JsonNumber> number_of(const JsonContent& content) {
    json::JsonNumber number;
    switch (content.kind) {
        case JsonContentKind::Unsigned:
            number.kind = json::JsonNumberKind::Unsigned;
            number.unsigned_value = content.unsigned_value;
            return number;
        case JsonContentKind::Signed:
            number.kind = json::JsonNumberKind::Signed;
            number.signed_value = content.signed_value;
            return number;
        case JsonContentKind::Float:
            number.kind = json::JsonNumberKind::Float;
            number.float_value = content.float_value;
            return number;
        // Any non-number kind gives nullopt and so an invalid-type error naming u64 or u32,
        // including a string that holds digits.
        default: return std::nullopt;
    }
}

}  // namespace

JsonResult<std::string> HistoryCodec<std::string>::from_content(const JsonContent& content) {
    if (content.kind != JsonContentKind::String) return Unexpected(invalid_type(content, "a string"));
    return content.text;
}

JsonResult<std::uint64_t> HistoryCodec<std::uint64_t>::from_content(const JsonContent& content) {
    const auto number = number_of(content);
    // A negative or fractional number passes this check; only json_number_as_u64 can refuse it.
    if (!number) return Unexpected(invalid_type(content, "u64"));
    return json::json_number_as_u64(*number);
}

JsonResult<std::uint32_t> HistoryCodec<std::uint32_t>::from_content(const JsonContent& content) {
    const auto number = number_of(content);
    if (!number) return Unexpected(invalid_type(content, "u32"));
    return json::json_number_as_u32(*number);
}

JsonResult<bool> HistoryCodec<bool>::from_content(const JsonContent& content) {
    if (content.kind != JsonContentKind::Bool) return Unexpected(invalid_type(content, "a boolean"));
    return content.boolean;
}

}  // namespace sorrelbay::core::history
