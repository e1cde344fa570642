#pragma once

// Decoding and validation of the embedded rule files. The first fault of the first bad file
// refuses the whole table, with one message that names the file or the rule.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/rules/declarative_schema.hpp"
#include "core/cleanup/rules/rule_value_checks.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup::rules {

inline constexpr std::uint32_t kDeclarativeSchemaVersion = 3;
inline constexpr std::size_t kMaxRuleIdBytes = 128;
inline constexpr std::size_t kMaxVerificationReferences = 8;
inline constexpr std::size_t kMinReferenceBytes = 8;
inline constexpr std::size_t kMaxReferenceBytes = 1024;
inline constexpr std::size_t kMaxRuleRoots = 32;
inline constexpr std::size_t kMaxApplicabilityProbes = 64;
inline constexpr std::size_t kMaxRootExpansionEntries = 64;
inline constexpr std::size_t kMaxMatcherDepth = 8;
inline constexpr std::size_t kMaxMatcherItems = 64;

// One entry of the embedded table: a catalog path such as
// "windows/browser/browser.chrome-cache.toml" and the file's text.
struct DeclarativeRuleFileEntry {
    std::string_view path;
    std::string_view text;
};

struct DeclarativeRuleFile {
    DeclarativeRuleSource source;
    std::string path;
};

// Every rule in table order, or the first fault's message.
Result<std::vector<DeclarativeRuleFile>, std::string> parse_declarative_rule_files(
    std::span<const DeclarativeRuleFileEntry> files);

bool is_valid_rule_id(std::string_view id) noexcept;
bool is_valid_verification_date(std::string_view text) noexcept;
RuleValueCheck check_verification_evidence(std::string_view evidence);
RuleValueCheck check_verification_references(std::string_view id, std::span<const std::string> references);
RuleValueCheck check_root_expansion_fields(std::string_view id, const DeclarativeRootSource& root);
RuleValueCheck check_root_expansion_values(std::string_view id, std::string_view label,
                                           std::span<const std::string> entries, bool allow_trailing_white_space,
                                           bool allow_separators);
RuleValueCheck check_matcher_tree(std::string_view id, const DeclarativeMatcherSource& matcher, std::size_t depth = 0);
RuleValueCheck check_whole_root_deletion(const DeclarativeRuleSource& rule);

}  // namespace sorrelbay::core::cleanup::rules
