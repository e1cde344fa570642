/*
 * Builds the members of JSON objects for the machine output. Each typed builder converts its value
 * into an nlohmann::json and hands the result to insert_json_member, which either stores it under
 * the key or passes the error up. List fields go through serialize_string_list, and
 * dump_json_value turns a finished tree into text.
 */
#include "core/cleanup/requests/json_fields.hpp"

#include <nlohmann/json.hpp>

namespace sorrelbay::core::cleanup {

JsonFieldResult insert_json_member(nlohmann::json& object, std::string_view key, JsonResult<nlohmann::json> value) {
    // The error is returned before anything is written, so the object is left unchanged on
    // failure.
    if (!value) return Unexpected(std::move(value).error());
    // operator[] creates the key when it is absent and overwrites its value when it is present.
    object[std::string(key)] = std::move(value).value();
    return {};
}

JsonFieldResult serialize_string_field(nlohmann::json& object, std::string_view key, std::string_view value) {
    return insert_json_member(object, key, nlohmann::json(std::string(value)));
}

JsonFieldResult serialize_optional_string_field(nlohmann::json& object, std::string_view key,
                                                const std::optional<std::string>& value) {
    // An empty optional becomes an explicit JSON null.
    return insert_json_member(object, key, value ? nlohmann::json(*value) : nlohmann::json(nullptr));
}

JsonFieldResult serialize_u64_field(nlohmann::json& object, std::string_view key, std::uint64_t value) {
    return insert_json_member(object, key, nlohmann::json(value));
}

// The 32-bit value is stored as an unsigned JSON number, the same kind as the 64-bit field uses.
JsonFieldResult serialize_u32_field(nlohmann::json& object, std::string_view key, std::uint32_t value) {
    return insert_json_member(object, key, nlohmann::json(value));
}

JsonFieldResult serialize_optional_u64_field(nlohmann::json& object, std::string_view key,
                                             std::optional<std::uint64_t> value) {
    return insert_json_member(object, key, value ? nlohmann::json(*value) : nlohmann::json(nullptr));
}

JsonFieldResult serialize_bool_field(nlohmann::json& object, std::string_view key, bool value) {
    return insert_json_member(object, key, nlohmann::json(value));
}

JsonFieldResult serialize_optional_bool_field(nlohmann::json& object, std::string_view key, std::optional<bool> value) {
    return insert_json_member(object, key, value ? nlohmann::json(*value) : nlohmann::json(nullptr));
}

// No path in this function returns an error; the result type only matches the other converters.
JsonResult<nlohmann::json> serialize_string_list(const std::vector<std::string>& values) {
    nlohmann::json array = nlohmann::json::array();
    // Reserving the whole size first means push_back never reallocates while the array is filled.
    array.get_ref<nlohmann::json::array_t&>().reserve(values.size());
    for (const std::string& value : values) array.push_back(value);
    return array;
}

JsonFieldResult serialize_string_list_field(nlohmann::json& object, std::string_view key,
                                            const std::vector<std::string>& values) {
    return insert_json_member(object, key, serialize_string_list(values));
}

std::string dump_json_value(const nlohmann::json& value, int indent) {
    // Arguments: indent width, a space as the fill character, ensure_ascii off so non-ASCII text
    // stays raw UTF-8, and replace so invalid UTF-8 is written as U+FFFD instead of throwing.
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace sorrelbay::core::cleanup
