#pragma once

// Rules that share a root must differ in priority; otherwise nobody could say which one owns an
// entry there.

#include <cstdint>
#include <span>
#include <string>

#include "core/cleanup/rules/compiled_rule.hpp"
#include "core/cleanup/rules/path_key_rules.hpp"
#include "core/util/result.hpp"

namespace sorrelbay::core::cleanup::rules {

// How specific a matcher is; every addition saturates at 65535.
std::uint16_t matcher_cost(const CompiledMatcher& matcher);

// System rules 0, custom rules 2, every other category 1.
std::uint8_t ownership_class(CleanupRuleCategory category) noexcept;

// One candidate per root of every rule (rule order, then root order), whatever the applicability;
// fails with "scan plan ownership conflict: A and B use the same root and priority" for the first
// pair of catalog rules with an equivalent root, equal depth, class and matcher cost.
Result<void, std::string> check_catalog_ownership_conflicts(std::span<const CompiledCleanupRule> rules,
                                                            const PathKeyRules& path_keys);

}  // namespace sorrelbay::core::cleanup::rules
