/*
 * Checks, resolves and compiles user-authored cleanup rules, and appends them after the compiled
 * catalog. validate_custom_rule enforces the text and count limits and records each identifier in
 * a set that spans one batch. resolve_custom_rule_roots sorts each directory into available,
 * missing or rejected by checking its ancestors through a PathGuardSource. compile_custom_rule
 * builds an all-of matcher and a list of roots with nested ones removed. The overloads without a
 * source use system_path_guard_source().
 */
#include "core/cleanup/rules/custom_rules.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/cleanup/rules/root_resolution.hpp"
#include "core/cleanup/rules/root_validation.hpp"
#include "core/shared/bounded_log_value.hpp"
#include "base/logger.hpp"
#include "base/text_rules.hpp"
#include "base/utf.hpp"
#include "platform/facade_paths.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::core::cleanup::rules {

namespace {

constexpr std::string_view kCustomTarget = "sorrelbay_core::cleanup::rules::custom";
// Identifiers are capped in bytes, while names and patterns are capped in UTF-8 scalars.
constexpr std::size_t kIdentifierMaxBytes = 64;
constexpr std::size_t kNameMaxCharacters = 80;
constexpr std::size_t kPatternMaxCharacters = 80;
constexpr std::size_t kDirectoryLimit = 8;
constexpr std::size_t kPatternLimit = 16;
// Ages run from 1 to this many days, inclusive.
constexpr std::uint64_t kAgeMaxDays = 3650;

// Wraps a fixed message as the error side of any Result.
Unexpected<std::string> fail(std::string_view message) { return Unexpected(std::string(message)); }

// Accepts 1 to 64 bytes of ASCII letters, digits and '-', with no other rule on where '-' may
// stand.
bool identifier_is_valid(std::string_view identifier) noexcept {
    if (identifier.empty() || identifier.size() > kIdentifierMaxBytes) return false;
    return std::all_of(identifier.begin(), identifier.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// Expects a pattern that is already trimmed. A pattern must be a single name: any separator is
// refused, and so is "**", while single "*" and "?" are allowed.
bool pattern_is_valid(std::string_view trimmed) noexcept {
    if (trimmed.empty() || util::utf8_scalar_count(trimmed) > kPatternMaxCharacters) return false;
    if (trimmed.find('/') != std::string_view::npos || trimmed.find('\\') != std::string_view::npos) return false;
    return trimmed.find("**") == std::string_view::npos;
}

// Absolute (a drive, share or device prefix with a root on windows; a leading "/" on linux) and
// without a ".." step.
bool directory_is_absolute_normalized(const std::filesystem::path& path) {
    // A relative path fails first; after that any ".." component fails, while "." components are
    // not checked.
    if (!path.is_absolute()) return false;
    for (const auto& component : path) {
        if (component == "..") return false;
    }
    return true;
}

enum class DirectoryState { Available, Missing };

// From the top ancestor down to the directory itself, without following links.
Result<DirectoryState, std::string> check_custom_directory(const std::filesystem::path& path,
                                                           const PathGuardSource& source) {
    if (!directory_is_absolute_normalized(path)) return fail(kCustomDirectoryNotAbsolute);
    std::vector<std::filesystem::path> ancestors = collect_path_ancestors(path);
    std::reverse(ancestors.begin(), ancestors.end());
    for (const auto& ancestor : ancestors) {
        // Empty entries in the ancestor list are skipped instead of being queried.
        if (ancestor.empty()) continue;
        auto facts = source.entry_facts(ancestor);
        if (!facts) {
            // A missing entry ends the walk as Missing rather than as an error, and nothing
            // further is queried. Any other read failure rejects the directory, with the error
            // kind's name appended to the message.
            if (facts.error().kind() == platform::IoErrorKind::NotFound) return DirectoryState::Missing;
            return Unexpected(std::string(kCustomDirectoryMetadataFailed) +
                              std::string(platform::io_error_kind_name(facts.error().kind())));
        }
        // Every entry on the list must pass, not just the directory itself. A refused attribute
        // anywhere rejects the directory with the link message, and so does a non-directory entry.
        if ((facts->attributes & platform::kRefusedEntryAttributes) != 0) return fail(kCustomDirectoryHasLink);
        if ((facts->attributes & platform::kAttributeDirectory) == 0) return fail(kCustomRootsMustBeDirectories);
    }
    return DirectoryState::Available;
}

// Builds a matcher node with no values or items; `number` carries the parameter of the age, size
// and depth kinds.
CompiledMatcher leaf(CompiledMatcherKind kind, std::uint64_t number = 0) {
    CompiledMatcher matcher;
    matcher.kind = kind;
    matcher.number = number;
    return matcher;
}

}  // namespace

Result<void, std::string> validate_custom_rule(const CustomCleanupRule& rule, std::set<std::string>& seen_identifiers) {
    // The checks run in a fixed order and the first failure is returned. The identifier goes into
    // the shared set before the later checks, so a rule that fails afterwards still claims it.
    if (rule.schema_version != 1) return fail(kCustomSchemaUnsupported);
    if (!identifier_is_valid(rule.identifier)) return fail(kCustomIdentifierInvalid);
    if (!seen_identifiers.insert(rule.identifier).second) return fail(kCustomIdentifierDuplicate);
    // The name is measured after trimming, so a name made only of white space is empty and fails.
    const std::string_view name = util::trim_white_space(rule.name);
    if (name.empty() || util::utf8_scalar_count(name) > kNameMaxCharacters) return fail(kCustomNameInvalid);
    // A rule needs 1 to 8 directories and 1 to 16 patterns; the directory texts themselves are not
    // checked here.
    if (rule.directories.empty() || rule.directories.size() > kDirectoryLimit) return fail(kCustomDirectoryCountInvalid);
    if (rule.filename_patterns.empty() || rule.filename_patterns.size() > kPatternLimit) {
        return fail(kCustomPatternCountInvalid);
    }
    for (const auto& pattern : rule.filename_patterns) {
        if (!pattern_is_valid(util::trim_white_space(pattern))) return fail(kCustomPatternInvalid);
    }
    // Equal minimum and maximum pass, since both bounds are inclusive; a single bound on its own
    // is never compared.
    if (rule.min_size_bytes && rule.max_size_bytes && *rule.max_size_bytes < *rule.min_size_bytes) {
        return fail(kCustomSizeLimitsInconsistent);
    }
    // Days must fall in 1 to 3650, whichever the direction.
    if (rule.modification_age && (rule.modification_age->days < 1 || rule.modification_age->days > kAgeMaxDays)) {
        return fail(kCustomAgeInvalid);
    }
    return {};
}

Result<CustomRuleResolution, std::string> resolve_custom_rule_roots(const std::vector<CustomCleanupRule>& rules) {
    return resolve_custom_rule_roots(rules, system_path_guard_source());
}

Result<CustomRuleResolution, std::string> resolve_custom_rule_roots(const std::vector<CustomCleanupRule>& rules,
                                                                    const PathGuardSource& source) {
    // The rule-count limit is checked before any rule is looked at.
    if (rules.size() > kCustomRuleLimit) return fail(kTooManyCustomRules);
    std::set<std::string> identifiers;
    // Missing roots are counted by platform path key, so the same missing directory listed twice,
    // or by two rules, counts once.
    std::set<std::string> missing_keys;
    CustomRuleResolution resolution;
    for (std::size_t rule_index = 0; rule_index < rules.size(); ++rule_index) {
        const CustomCleanupRule& rule = rules[rule_index];
        // Validation shares `identifiers` across all rules, so a repeated identifier fails the
        // whole resolution.
        if (auto valid = validate_custom_rule(rule, identifiers); !valid) return Unexpected(std::move(valid).error());
        // The copy keeps every other field. Only its directory list is rebuilt, from the available
        // roots, keeping their original untrimmed texts.
        CustomCleanupRule active = rule;
        active.directories.clear();
        for (std::size_t root_index = 0; root_index < rule.directories.size(); ++root_index) {
            const std::string& text = rule.directories[root_index];
            const std::filesystem::path path = path_from_utf8(util::trim_white_space(text));
            auto state = check_custom_directory(path, source);
            // An invalid or unreadable root aborts the whole resolution with a generic error; its
            // detailed diagnostic goes only to the warning log, in bounded form.
            if (!state) {
                SORRELBAY_LOG(log::Level::Warn, kCustomTarget,
                              log::Event("custom_cleanup_root_rejected")
                                  .field("rule_index", std::uint64_t{rule_index})
                                  .field("root_index", std::uint64_t{root_index})
                                  .raw("reason", "invalidRoot")
                                  .raw("diagnostic", bounded_log_value_of_str(state.error()))
                                  .text());
                return fail(kCustomDirectoryNotValidated);
            }
            // A missing root is logged and skipped rather than treated as an error.
            if (*state == DirectoryState::Missing) {
                missing_keys.insert(platform::platform_path_key(path));
                SORRELBAY_LOG(log::Level::Info, kCustomTarget,
                              log::Event("custom_cleanup_root_skipped")
                                  .field("rule_index", std::uint64_t{rule_index})
                                  .field("root_index", std::uint64_t{root_index})
                                  .raw("reason", "notFound")
                                  .text());
                continue;
            }
            active.directories.push_back(text);
        }
        // A rule whose roots are all missing is left out of the active rules, but its roots still
        // count toward missing_root_count.
        if (!active.directories.empty()) resolution.active_rules.push_back(std::move(active));
    }
    resolution.missing_root_count = missing_keys.size();
    return resolution;
}

// For example, patterns "*.log", min 10, max 20, older than 7 days and non-recursive give
// all-of(file-only, name-glob["*.log"], larger-than 9, smaller-than 21, older-than-days 7,
// max-depth 1).
CompiledMatcher build_custom_rule_matcher(const CustomCleanupRule& rule) {
    CompiledMatcher all_of = leaf(CompiledMatcherKind::AllOf);
    all_of.items.push_back(leaf(CompiledMatcherKind::FileOnly));
    CompiledMatcher glob = leaf(CompiledMatcherKind::NameGlob);
    for (const auto& pattern : rule.filename_patterns) glob.values.emplace_back(util::trim_white_space(pattern));
    all_of.items.push_back(std::move(glob));
    // Both bounds are inclusive; the matchers compare strictly.
    if (rule.min_size_bytes && *rule.min_size_bytes > 0) {
        all_of.items.push_back(leaf(CompiledMatcherKind::LargerThanBytes, *rule.min_size_bytes - 1));
    }
    if (rule.max_size_bytes) {
        const std::uint64_t max = *rule.max_size_bytes;
        // At the uint64 maximum, max + 1 would wrap to 0 and reject every file, so the limit stays
        // at the maximum.
        const std::uint64_t limit = max == std::numeric_limits<std::uint64_t>::max() ? max : max + 1;
        all_of.items.push_back(leaf(CompiledMatcherKind::SmallerThanBytes, limit));
    }
    if (rule.modification_age) {
        const auto kind = rule.modification_age->direction == ModificationAgeDirection::Older
                              ? CompiledMatcherKind::OlderThanDays
                              : CompiledMatcherKind::NewerThanDays;
        all_of.items.push_back(leaf(kind, rule.modification_age->days));
    }
    // Non-recursive means max-depth 1, which covers the root's direct children.
    if (!rule.recursive) all_of.items.push_back(leaf(CompiledMatcherKind::MaxDepth, 1));
    return all_of;
}

Result<CompiledCleanupRule, std::string> compile_custom_rule(const CustomCleanupRule& rule,
                                                             std::set<std::string>& seen_identifiers,
                                                             const PathGuardSource& source) {
    // This consumes the same kind of identifier set. A set already filled by
    // resolve_custom_rule_roots for the same rules would make every identifier a duplicate.
    if (auto valid = validate_custom_rule(rule, seen_identifiers); !valid) return Unexpected(std::move(valid).error());
    CompiledCleanupRule compiled;
    compiled.matcher = build_custom_rule_matcher(rule);
    for (const auto& text : rule.directories) {
        // Each directory is trimmed and checked by validate_custom_cleanup_root, and the first
        // failure fails the whole rule with that error.
        auto resolved = validate_custom_cleanup_root(path_from_utf8(util::trim_white_space(text)), source);
        if (!resolved) return Unexpected(std::move(resolved).error());
        const std::filesystem::path& root = *resolved;
        // Roots are kept minimal: a root within a kept root is skipped, and a new root removes any
        // kept roots within it. So /a/b then /a, and /a then /a/b, both leave only /a.
        const bool covered = std::any_of(compiled.roots.begin(), compiled.roots.end(), [&](const auto& kept) {
            return platform::platform_path_is_within(root, kept);
        });
        if (covered) continue;
        std::erase_if(compiled.roots, [&](const auto& kept) { return platform::platform_path_is_within(kept, root); });
        compiled.roots.push_back(root);
    }
    // A rule left with no root is refused.
    if (compiled.roots.empty()) return fail(kCustomRuleNeedsDirectory);

    // The id is the fixed prefix plus the identifier, so identifiers that are unique within a
    // batch give unique ids.
    compiled.id = std::string(kCustomRuleIdPrefix) + rule.identifier;
    compiled.applicability.push_back(ApplicabilityCondition{});  // anyRootExists
    compiled.evidence = std::string(kCustomRuleEvidence);
    compiled.verified_at = std::string(kCustomRuleVerifiedAt);
    compiled.lifecycle = SourceLifecycle::Verified;
    compiled.schema_version = 3;
    compiled.rule_version = 1;
    compiled.execution_kind = CleanupExecutionKind::DeleteMatchingContents;
    compiled.requires_app_close = false;
    compiled.default_selected = false;
    compiled.recommended_selected = false;
    // owns_directories is the only flag taken from the user's rule; every other field is set to a
    // fixed value.
    compiled.owns_directories = rule.owns_directories;
    compiled.risk = SourceRisk::Recoverable;
    compiled.category = CleanupRuleCategory::Custom;
    return compiled;
}

Result<std::vector<CompiledCleanupRule>, std::string> compile_custom_rules(const std::vector<CustomCleanupRule>& rules) {
    return compile_custom_rules(rules, system_path_guard_source());
}

Result<std::vector<CompiledCleanupRule>, std::string> compile_custom_rules(const std::vector<CustomCleanupRule>& rules,
                                                                           const PathGuardSource& source) {
    // Stops at the first failing rule; one identifier set spans the whole batch.
    if (rules.size() > kCustomRuleLimit) return fail(kTooManyCustomRules);
    std::set<std::string> identifiers;
    std::vector<CompiledCleanupRule> compiled;
    compiled.reserve(rules.size());
    for (const auto& rule : rules) {
        auto one = compile_custom_rule(rule, identifiers, source);
        if (!one) return Unexpected(std::move(one).error());
        compiled.push_back(std::move(*one));
    }
    return compiled;
}

Result<std::vector<CompiledCleanupRule>, std::string> assemble_cleanup_rules(
    const std::vector<CustomCleanupRule>& custom_rules, bool include_standard_rules) {
    if (!include_standard_rules) {
        // The catalog context is not even built: the embedded catalog stays untouched.
        auto custom = compile_custom_rules(custom_rules);
        if (!custom) return Unexpected(std::move(custom).error());
        return std::move(*custom);
    }
    return assemble_cleanup_rules(custom_rules, include_standard_rules, running_catalog_context(),
                                  system_path_guard_source());
}

Result<std::vector<CompiledCleanupRule>, std::string> assemble_cleanup_rules(
    const std::vector<CustomCleanupRule>& custom_rules, bool include_standard_rules,
    const CatalogCompileContext& catalog, const PathGuardSource& source) {
    std::vector<CompiledCleanupRule> rules;
    if (include_standard_rules) {
        // Catalog rules come first, then custom rules in input order, and a failure on either side
        // returns only that error.
        auto compiled = compile_rule_catalog(catalog);
        if (!compiled) return Unexpected(std::move(compiled).error());
        rules = std::move(*compiled);
    }
    auto custom = compile_custom_rules(custom_rules, source);
    if (!custom) return Unexpected(std::move(custom).error());
    rules.insert(rules.end(), std::make_move_iterator(custom->begin()), std::make_move_iterator(custom->end()));
    return rules;
}

}  // namespace sorrelbay::core::cleanup::rules
