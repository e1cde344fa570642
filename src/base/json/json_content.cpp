/*
 * Describes a buffered value for error messages in the streaming readers' words: scalars show
 * their value, while arrays and objects show only their kind.
 */
#include "base/json/json_content.hpp"

#include "base/json/json_error.hpp"

namespace sorrelbay::util::json {

std::string json_found_of_content(const JsonContent& content) {
    switch (content.kind) {
        case JsonContentKind::Null: return "null";
        case JsonContentKind::Bool: return json_found_bool(content.boolean);
        case JsonContentKind::Unsigned: return json_found_unsigned(content.unsigned_value);
        case JsonContentKind::Signed: return json_found_signed(content.signed_value);
        case JsonContentKind::Float: return json_found_float(content.float_value);
        case JsonContentKind::String: return json_found_string(content.text);
        case JsonContentKind::Array: return "sequence";
        case JsonContentKind::Object: return "map";
    }
    // Reached only when kind holds a value outside the enumerators, and then it answers as an
    // object.
    return "map";
}

}  // namespace sorrelbay::util::json
