#pragma once

// The user's custom cleanup rules: record checks, the on-disk check of their directories before a
// scan, their compile into ordinary compiled rules, and the assembly of one operation's rule list
// (catalog rules first, then custom rules). Every failure is a plain message for the caller to wrap.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/rules/custom_rule.hpp"
#include "core/cleanup/rules/compiled_rule.hpp"
#include "core/cleanup/rules/rule_catalog.hpp"
#include "core/shared/path_guard.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup::rules {

inline constexpr std::size_t kCustomRuleLimit = 20;
inline constexpr std::string_view kCustomRuleIdPrefix = "custom.";
inline constexpr std::string_view kCustomRuleEvidence = "user-authored local cleanup rule";
inline constexpr std::string_view kCustomRuleVerifiedAt = "runtime";

inline constexpr std::string_view kTooManyCustomRules = "too many custom cleanup rules";
inline constexpr std::string_view kCustomSchemaUnsupported = "unsupported custom cleanup rule schema version";
inline constexpr std::string_view kCustomIdentifierInvalid = "a custom cleanup rule has an invalid identifier";
inline constexpr std::string_view kCustomIdentifierDuplicate = "custom cleanup rule identifiers must be unique";
inline constexpr std::string_view kCustomNameInvalid = "a custom cleanup rule has an invalid name";
inline constexpr std::string_view kCustomDirectoryCountInvalid = "a custom cleanup rule has an invalid directory count";
inline constexpr std::string_view kCustomPatternCountInvalid =
    "a custom cleanup rule has an invalid filename pattern count";
inline constexpr std::string_view kCustomPatternInvalid = "a custom cleanup filename pattern is invalid";
inline constexpr std::string_view kCustomSizeLimitsInconsistent = "custom cleanup size limits are inconsistent";
inline constexpr std::string_view kCustomAgeInvalid = "a custom cleanup modification age is invalid";
inline constexpr std::string_view kCustomDirectoryNotValidated = "a custom cleanup directory could not be validated";
inline constexpr std::string_view kCustomRuleNeedsDirectory = "a custom cleanup rule requires an available directory";

// Diagnostics of the directory check; they reach only the log.
inline constexpr std::string_view kCustomDirectoryNotAbsolute = "custom cleanup directories must be absolute normalized paths";
inline constexpr std::string_view kCustomDirectoryMetadataFailed = "custom cleanup directory metadata failed: ";
inline constexpr std::string_view kCustomDirectoryHasLink = "custom cleanup directories cannot contain links";
inline constexpr std::string_view kCustomRootsMustBeDirectories = "custom cleanup roots must be directories";

struct CustomRuleResolution {
    // Rules that kept an available directory, in request order, each with only those directories
    // (as given, untrimmed).
    std::vector<CustomCleanupRule> active_rules;
    // Distinct missing directories over all rules, by comparison key.
    std::uint64_t missing_root_count = 0;
};

// The record checks, in order; inserts the identifier into `seen_identifiers`.
Result<void, std::string> validate_custom_rule(const CustomCleanupRule& rule, std::set<std::string>& seen_identifiers);

// Validates every rule and checks each directory from its top ancestor down without following links.
// Missing directories are dropped and counted; any other finding fails the whole call.
Result<CustomRuleResolution, std::string> resolve_custom_rule_roots(const std::vector<CustomCleanupRule>& rules);
Result<CustomRuleResolution, std::string> resolve_custom_rule_roots(const std::vector<CustomCleanupRule>& rules,
                                                                    const PathGuardSource& source);

// One rule compiled: id "custom." + identifier, an all-of matcher, its roots validated and with no
// root inside another.
Result<CompiledCleanupRule, std::string> compile_custom_rule(const CustomCleanupRule& rule,
                                                             std::set<std::string>& seen_identifiers,
                                                             const PathGuardSource& source);
Result<std::vector<CompiledCleanupRule>, std::string> compile_custom_rules(const std::vector<CustomCleanupRule>& rules);
Result<std::vector<CompiledCleanupRule>, std::string> compile_custom_rules(const std::vector<CustomCleanupRule>& rules,
                                                                           const PathGuardSource& source);

// The all-of matcher of a custom rule: file-only, the trimmed patterns, then the optional size,
// age and depth limits.
CompiledMatcher build_custom_rule_matcher(const CustomCleanupRule& rule);

// The rules of one operation: the compiled catalog (only when standard rules are included; it is
// not even loaded otherwise), then the compiled custom rules. The first failure wins.
Result<std::vector<CompiledCleanupRule>, std::string> assemble_cleanup_rules(
    const std::vector<CustomCleanupRule>& custom_rules, bool include_standard_rules);
Result<std::vector<CompiledCleanupRule>, std::string> assemble_cleanup_rules(
    const std::vector<CustomCleanupRule>& custom_rules, bool include_standard_rules,
    const CatalogCompileContext& catalog, const PathGuardSource& source);

}  // namespace sorrelbay::core::cleanup::rules
