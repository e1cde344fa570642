#pragma once

// Runs one reader function over a whole document and renders the outcome as text, so tables of
// inputs and exact messages stay short.

#include <string>
#include <string_view>
#include <type_traits>

#include "base/json/json_document.hpp"

namespace sorrelbay::util::json::fixtures {

template <typename Decode>
std::string outcome_of(std::string_view input, Decode&& decode, JsonInputMode mode = JsonInputMode::Text) {
    auto result = parse_json_document(input, mode, decode);
    if (!result) return result.error().text();
    return "ok";
}

}  // namespace sorrelbay::util::json::fixtures
