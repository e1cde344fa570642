#pragma once

// The application identifiers a rule's applicability names, used as hints when looking for the
// icon of an application that blocks the rule.

#include <string>
#include <vector>

#include "core/cleanup/rules/applicability.hpp"

namespace sorrelbay::core::cleanup {

// Identifiers of applicationInstalled and applicationVersion conditions, groups descended, nothing
// below a `not`; sorted by their ASCII-lower-cased bytes (stable), case-insensitive repeats
// dropped after the first.
std::vector<std::string> collect_applicability_condition_names(
    const std::vector<rules::ApplicabilityCondition>& conditions);

}  // namespace sorrelbay::core::cleanup
