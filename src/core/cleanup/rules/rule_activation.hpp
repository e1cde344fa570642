#pragma once

// One root of one rule placed in the scan plan.

#include <cstdint>
#include <filesystem>

namespace sorrelbay::core::cleanup::rules {

struct RuleActivation {
    std::filesystem::path boundary;  // the root exactly as the compiled rule holds it
    std::uint64_t rule_index = 0;    // position in the plan's rules
    std::uint64_t depth = 0;         // component count of the boundary, prefix and root included

    friend bool operator==(const RuleActivation&, const RuleActivation&) = default;
};

}  // namespace sorrelbay::core::cleanup::rules
