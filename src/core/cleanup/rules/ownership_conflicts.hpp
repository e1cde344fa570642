#pragma once

// Rules that share a root must differ in priority; otherwise nobody could say which one owns an
// entry there.

#include <cstdint>
#include <span>
#include <string>

#include "core/cleanup/rules/compiled_rule.hpp"
#include "core/cleanup/rules/path_key_rules.hpp"
#include "core/cleanup/rules/rule_activation.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup::rules {

// How specific a matcher is; every addition saturates at 65535.
std::uint16_t matcher_cost(const CompiledMatcher& matcher);

// System rules 0, custom rules 2, every other category 1.
std::uint8_t ownership_class(CleanupRuleCategory category) noexcept;

// The first pair (i before j, in the given order) of activations of catalog rules with an
// equivalent boundary, equal depth, class and matcher cost fails with "scan plan ownership
// conflict: A and B use the same root and priority". Custom rules never conflict; pairs from the
// same rule are not skipped.
Result<void, std::string> check_scan_plan_ownership_conflicts(std::span<const CompiledCleanupRule> rules,
                                                              std::span<const RuleActivation> candidates,
                                                              const PathKeyRules& path_keys);

// One candidate per root of every rule (rule order, then root order), whatever the applicability,
// through the same check.
Result<void, std::string> check_catalog_ownership_conflicts(std::span<const CompiledCleanupRule> rules,
                                                            const PathKeyRules& path_keys);

}  // namespace sorrelbay::core::cleanup::rules
