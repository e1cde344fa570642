#pragma once

// The list builder shape shared by the record serializers; include only from .cpp files that
// build JSON (it needs the full nlohmann header).

#include <nlohmann/json.hpp>

#include "core/cleanup/requests/json_fields.hpp"

namespace sorrelbay::core::cleanup {

// Converts each element in order; at the first failure the partial array is discarded and the
// error returned. An empty list gives an empty array.
template <typename T, typename Convert>
JsonResult<nlohmann::json> serialize_json_list(const std::vector<T>& items, Convert&& convert) {
    nlohmann::json array = nlohmann::json::array();
    array.get_ref<nlohmann::json::array_t&>().reserve(items.size());
    for (const T& item : items) {
        JsonResult<nlohmann::json> value = convert(item);
        if (!value) return Unexpected(std::move(value).error());
        array.push_back(std::move(value).value());
    }
    return array;
}

}  // namespace sorrelbay::core::cleanup
