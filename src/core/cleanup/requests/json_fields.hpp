#pragma once

// Field builders for the JSON value forms of the machine output. Objects are plain nlohmann::json
// objects, which keep their members sorted by key in byte order, so every object is written with
// its keys in ascending byte order whatever order the members were added in. Inserting a key that
// is present replaces its value. An absent optional member is written as null, never left out.
//
// Each builder returns the JSON facility's error slot; none of these conversions fails in
// practice, and a record serializer passes the first error up unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"

namespace sorrelbay::core::cleanup {

struct JsonError {
    std::string message;
};

template <typename T>
using JsonResult = Result<T, JsonError>;
using JsonFieldResult = Result<void, JsonError>;

JsonFieldResult serialize_string_field(nlohmann::json& object, std::string_view key, std::string_view value);
JsonFieldResult serialize_optional_string_field(nlohmann::json& object, std::string_view key,
                                                const std::optional<std::string>& value);
JsonFieldResult serialize_u64_field(nlohmann::json& object, std::string_view key, std::uint64_t value);
JsonFieldResult serialize_u32_field(nlohmann::json& object, std::string_view key, std::uint32_t value);
JsonFieldResult serialize_optional_u64_field(nlohmann::json& object, std::string_view key,
                                             std::optional<std::uint64_t> value);
JsonFieldResult serialize_bool_field(nlohmann::json& object, std::string_view key, bool value);
JsonFieldResult serialize_optional_bool_field(nlohmann::json& object, std::string_view key, std::optional<bool> value);
JsonFieldResult serialize_string_list_field(nlohmann::json& object, std::string_view key,
                                            const std::vector<std::string>& values);

// An array of JSON strings, in order.
JsonResult<nlohmann::json> serialize_string_list(const std::vector<std::string>& values);

// Inserts an already converted value (or passes its error up): the last step of every builder.
JsonFieldResult insert_json_member(nlohmann::json& object, std::string_view key, JsonResult<nlohmann::json> value);

// Text of a value tree, compact (indent < 0) or indented. Invalid UTF-8 is replaced, never thrown.
std::string dump_json_value(const nlohmann::json& value, int indent = -1);

}  // namespace sorrelbay::core::cleanup
