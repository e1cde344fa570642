/*
 * Converts buffered values into typed results, reporting a wrong kind as an invalid type and an
 * out-of-range integer as an invalid value.
 */
#include "base/json/json_content_readers.hpp"

#include <limits>

namespace sorrelbay::util::json {

namespace {
// Builds "invalid type: <found>, expected <expectation>" as a data error.
JsonParseError invalid_type(const JsonContent& content, std::string_view expectation) {
    return json_data_error(json_invalid_type_message(json_found_of_content(content), expectation));
}
}  // namespace

JsonResult<std::uint64_t> json_content_as_u64(const JsonContent& content) {
    switch (content.kind) {
        case JsonContentKind::Unsigned: return content.unsigned_value;
        // A negative integer has the right type but the wrong value: -3 reports "invalid value:
        // integer `-3`, expected u64".
        case JsonContentKind::Signed:
            return Unexpected(json_data_error(json_invalid_value_message(json_found_of_content(content), "u64")));
        default: return Unexpected(invalid_type(content, "u64"));
    }
}

JsonResult<std::uint32_t> json_content_as_u32(const JsonContent& content) {
    switch (content.kind) {
        case JsonContentKind::Unsigned:
            if (content.unsigned_value <= std::numeric_limits<std::uint32_t>::max()) {
                return static_cast<std::uint32_t>(content.unsigned_value);
            }
            // Values above 4294967295 fall through to the invalid-value branch: 5000000000 gives
            // "invalid value: integer `5000000000`, expected u32".
            [[fallthrough]];
        case JsonContentKind::Signed:
            return Unexpected(json_data_error(json_invalid_value_message(json_found_of_content(content), "u32")));
        default: return Unexpected(invalid_type(content, "u32"));
    }
}

JsonResult<bool> json_content_as_bool(const JsonContent& content) {
    if (content.kind == JsonContentKind::Bool) return content.boolean;
    return Unexpected(invalid_type(content, "a boolean"));
}

JsonResult<std::string> json_content_as_string(const JsonContent& content) {
    if (content.kind == JsonContentKind::String) return content.text;
    return Unexpected(invalid_type(content, "a string"));
}

std::string json_elements_in_sequence_text(std::uint64_t count) {
    // The singular is used only for a count of exactly one; 0 gives "0 elements in sequence".
    return std::to_string(count) + (count == 1 ? " element in sequence" : " elements in sequence");
}

}  // namespace sorrelbay::util::json
