/*
 * Checks a compiled catalog before it is used. Each rule goes through per-rule checks, and the
 * first broken rule stops the whole catalog with its message. Only when every rule passes are
 * ownership conflicts across rules checked, and the rules are then returned unchanged.
 */
#include "core/cleanup/rules/catalog_validation.hpp"

#include <unordered_set>

#include "core/cleanup/rules/ownership_conflicts.hpp"
#include "base/text_rules.hpp"

namespace sorrelbay::core::cleanup::rules {

namespace {

// Allows only lower-case ASCII letters, digits, "-", "." and "_", and rejects the empty ID.
bool is_catalog_id(std::string_view id) noexcept {
    if (id.empty()) return false;
    for (const char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

Result<void, std::string> check_rule(const CompiledCleanupRule& rule, std::unordered_set<std::string>& seen,
                                     const PathKeyRules& path_keys) {
    const std::string& id = rule.id;
    auto fail = [&](std::string_view text) { return Unexpected("cleanup rule " + id + std::string(text)); };
    // The checks run in this order, and the first one that fails supplies the only message
    // returned. The schema version must be exactly 3.
    if (rule.schema_version != 3) return fail(" uses an unsupported schema version");
    if (rule.rule_version == 0) return fail(" must have a positive version");
    if (!is_catalog_id(id)) return fail(" has an invalid ID");
    // The ID joins the shared set only after it proved well-formed, so a repeated ID is reported
    // at its second occurrence.
    if (!seen.insert(id).second) return Unexpected("Duplicate cleanup rule ID: " + id);
    if (rule.default_selected && rule.risk != SourceRisk::Safe) return fail(" is not safe and cannot be selected by default");
    if (rule.applicability.empty()) return fail(" has no applicability probe");
    if (rule.risk == SourceRisk::HighImpact) {
        return Unexpected("high-impact cleanup rule " + id + " must use a dedicated cleaner");
    }
    if (rule.lifecycle != SourceLifecycle::Verified && rule.lifecycle != SourceLifecycle::Stable &&
        rule.lifecycle != SourceLifecycle::Deprecated) {
        return Unexpected("unverified or disabled rule " + id + " cannot enter the production catalog");
    }
    if (util::trim_white_space(rule.evidence).empty()) return fail(" has no verification evidence");
    if (util::trim_white_space(rule.verified_at).empty()) return fail(" has no verification date");

    std::vector<std::string> accepted;
    accepted.reserve(rule.roots.size());
    // Each root is compared with all earlier accepted roots, in both directions. The message names
    // the earlier index first, such as "at indexes 0 and 2".
    for (std::size_t i = 0; i < rule.roots.size(); ++i) {
        if (!path_keys.is_absolute(rule.roots[i])) return fail(" contains a non-absolute root at index " + std::to_string(i));
        std::string key = path_keys.key(rule.roots[i]);
        for (std::size_t j = 0; j < accepted.size(); ++j) {
            if (path_keys.key_is_within(key, accepted[j]) || path_keys.key_is_within(accepted[j], key)) {
                return fail(" contains overlapping roots at indexes " + std::to_string(j) + " and " + std::to_string(i));
            }
        }
        accepted.push_back(std::move(key));
    }
    return {};
}

}  // namespace

Result<std::vector<CompiledCleanupRule>, std::string> validate_compiled_rules(std::vector<CompiledCleanupRule> rules,
                                                                             const PathKeyRules& path_keys) {
    std::unordered_set<std::string> seen;
    for (const auto& rule : rules) {
        auto checked = check_rule(rule, seen, path_keys);
        if (!checked) return Unexpected(std::move(checked).error());
    }
    // This runs only after every rule passed on its own, so conflicts are judged on well-formed
    // rules.
    auto ownership = check_catalog_ownership_conflicts(rules, path_keys);
    if (!ownership) return Unexpected(std::move(ownership).error());
    return rules;
}

}  // namespace sorrelbay::core::cleanup::rules
