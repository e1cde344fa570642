#pragma once

// The plan hash of an apply: SHA-256 over length-framed texts (8-byte little-endian length, then
// the UTF-8 bytes) of the plan identifier, the mode and the sorted request. Lists carry no count
// of their own, so [a, b] with no exclusion hashes like [a] with exclusion b: never treat the hash
// alone as the identity of a plan.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/sha256.hpp"

namespace sorrelbay::core::cleanup {

// One source selection as the hash sees it: the rule, include (false) or exclude (true), and the
// path texts.
struct PlanHashSourceSelection {
    std::string rule_id;
    bool exclude = false;
    std::vector<std::string> paths;
};

// 64 lower-case hexadecimal digits. Sorts copies; the inputs stay as they are.
std::string compute_execution_plan_hash(const std::string& plan_id, bool dry_run,
                                        const std::vector<std::string>& selected_rule_ids,
                                        const std::vector<std::string>& exclusion_paths,
                                        const std::vector<PlanHashSourceSelection>& source_selections);

// Appends one framed field to the hash input.
void feed_length_prefixed_field(util::Sha256& hash, std::string_view bytes);

// Appends two lower-case hexadecimal digits per byte.
void hex_text_of_bytes(std::span<const std::uint8_t> bytes, std::string& out);

}  // namespace sorrelbay::core::cleanup
