#pragma once

// The production catalog's policy over compiled rules. One violation rejects the whole catalog.

#include <string>
#include <vector>

#include "core/cleanup/rules/compiled_rule.hpp"
#include "core/cleanup/rules/path_key_rules.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup::rules {

// The rules in the order given, or the first violation's text; then the catalog-wide ownership
// check. Roots are compared with `path_keys`.
Result<std::vector<CompiledCleanupRule>, std::string> validate_compiled_rules(std::vector<CompiledCleanupRule> rules,
                                                                             const PathKeyRules& path_keys);

}  // namespace sorrelbay::core::cleanup::rules
