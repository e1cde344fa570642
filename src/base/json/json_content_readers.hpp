#pragma once

// Readers of buffered values, for records decoded from a payload that was buffered before its
// type. They apply the streaming readers' rules to nodes; their errors have no position (the
// object decoder that buffered the payload adds its own).

#include <cstdint>
#include <string>

#include "base/json/json_content.hpp"
#include "base/json/json_error.hpp"

namespace sorrelbay::util::json {

JsonResult<std::uint64_t> json_content_as_u64(const JsonContent& content);
JsonResult<std::uint32_t> json_content_as_u32(const JsonContent& content);
JsonResult<bool> json_content_as_bool(const JsonContent& content);
JsonResult<std::string> json_content_as_string(const JsonContent& content);

// "<m> elements in sequence" ("1 element in sequence"): the expectation of a buffered array-form
// record that holds more elements than it has fields.
std::string json_elements_in_sequence_text(std::uint64_t count);

}  // namespace sorrelbay::util::json
