#pragma once

// Checks on the short texts a rule names things by: applicability values, version bounds, matcher
// values and process names.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/cleanup/rules/declarative_schema.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup::rules {

using RuleValueCheck = Result<void, std::string>;

// "declarative rule <id><rest>": how a refusal names its rule.
std::string rule_message(std::string_view id, std::string_view rest);

inline constexpr std::size_t kMaxBoundedTextBytes = 256;
inline constexpr std::size_t kMaxValueCount = 64;
inline constexpr std::size_t kMaxProbeDepth = 8;

// The text trimmed of white space must be 1 to 256 bytes; otherwise
// label + " is empty or exceeds 256 bytes", naming no rule.
RuleValueCheck check_bounded_text(std::string_view label, std::string_view text);

// The condition and everything below it; `depth` is 0 for a top-level condition.
RuleValueCheck check_applicability_probe(std::string_view id, SourcePlatform platform,
                                         const DeclarativeApplicabilitySource& condition, std::size_t depth = 0);
RuleValueCheck check_version_probe_range(std::string_view id, const std::optional<std::string>& minimum,
                                         const std::optional<std::string>& maximum_exclusive);
RuleValueCheck check_probe_values(std::string_view id, std::string_view label, std::span<const std::string> values);
RuleValueCheck check_matcher_values(std::string_view id, std::span<const std::string> values, bool name_patterns);
RuleValueCheck check_required_stopped_processes(const DeclarativeRuleSource& rule);

}  // namespace sorrelbay::core::cleanup::rules
