#pragma once

// Shortens path texts in machine output: every text value under a path-bearing key (also inside
// arrays reached by such a key) becomes its display form. Nothing else changes.

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace sorrelbay::cli {

bool is_path_bearing_key(std::string_view key) noexcept;

// `key` is the key the value was reached by; none for the top of "data".
void redact_output_paths(nlohmann::json& value, std::optional<std::string_view> key);

}  // namespace sorrelbay::cli
