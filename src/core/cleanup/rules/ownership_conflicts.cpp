/*
 * Finds rule activations that would tie for ownership of the same root, so that a catalog or scan
 * plan can be rejected before use. A matcher's cost and a category's ownership class give the
 * priority that, together with boundary depth, must differ between activations sharing a root key.
 * Candidates are grouped by key, and every pair in a group is compared. Only the smallest pair of
 * candidate indices among the conflicts is reported. The catalog check builds one candidate per
 * root and reuses the scan-plan check.
 */
#include "core/cleanup/rules/ownership_conflicts.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <vector>

#include "core/cleanup/rules/plan_paths.hpp"

namespace sorrelbay::core::cleanup::rules {

namespace {

// Clamping to 65535 keeps every sum within 32 bits, because each operand is at most 65535 before
// it is added.
std::uint16_t saturate(std::uint32_t value) noexcept {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(value, std::numeric_limits<std::uint16_t>::max()));
}

}  // namespace

// Leaf kinds get fixed weights, and compound kinds are computed recursively. For example,
// AllOf{NameGlob, MaxDepth} is 8+4+1 = 13, AnyOf{NameEquals, FileOnly} is min(4,2)+2 = 4, and
// Not{ExtensionIn} is 5.
std::uint16_t matcher_cost(const CompiledMatcher& matcher) {
    switch (matcher.kind) {
        case CompiledMatcherKind::All: return 0;
        case CompiledMatcherKind::MaxDepth: return 1;
        case CompiledMatcherKind::FileOnly:
        case CompiledMatcherKind::OlderThanDays:
        case CompiledMatcherKind::NewerThanDays:
        case CompiledMatcherKind::LargerThanBytes:
        case CompiledMatcherKind::SmallerThanBytes: return 2;
        case CompiledMatcherKind::NameEquals:
        case CompiledMatcherKind::NameGlob:
        case CompiledMatcherKind::ExtensionIn:
        case CompiledMatcherKind::PathSegmentIn: return 4;
        case CompiledMatcherKind::AllOf: {
            // The base of 8 makes any AllOf, even an empty one, cost more than every leaf kind.
            std::uint32_t sum = 8;
            for (const auto& item : matcher.items) sum = saturate(sum + matcher_cost(item));
            return saturate(sum);
        }
        case CompiledMatcherKind::AnyOf: {
            // An empty AnyOf leaves smallest at 0, so it costs 2. A non-empty one is only as
            // specific as its cheapest branch.
            std::uint32_t smallest = 0;
            bool any = false;
            for (const auto& item : matcher.items) {
                const std::uint32_t cost = matcher_cost(item);
                smallest = any ? std::min(smallest, cost) : cost;
                any = true;
            }
            return saturate(smallest + 2);
        }
        case CompiledMatcherKind::Not:
            // A Not without an item costs 1, and only the first item is ever costed.
            return saturate((matcher.items.empty() ? 0u : std::uint32_t{matcher_cost(matcher.items.front())}) + 1);
    }
    // Reached only for a kind value outside the listed enumerators.
    return 0;
}

// Only three classes exist, so any category other than System and Custom shares class 1.
std::uint8_t ownership_class(CleanupRuleCategory category) noexcept {
    if (category == CleanupRuleCategory::System) return 0;
    if (category == CleanupRuleCategory::Custom) return 2;
    return 1;
}

Result<void, std::string> check_scan_plan_ownership_conflicts(std::span<const CompiledCleanupRule> rules,
                                                              std::span<const RuleActivation> candidates,
                                                              const PathKeyRules& path_keys) {
    // Only candidates with equal keys can conflict, so group them by key; within a group the pairs
    // are visited in candidate order, and the first conflict in overall pair order is reported.
    std::unordered_map<std::string, std::vector<std::size_t>> groups;
    // The key is taken from the boundary, so boundaries that are spelled differently but key
    // equally land in one group.
    for (std::size_t i = 0; i < candidates.size(); ++i) groups[path_keys.key(candidates[i].boundary)].push_back(i);

    std::optional<std::pair<std::size_t, std::size_t>> first;
    for (const auto& [key, members] : groups) {
        for (std::size_t a = 0; a < members.size(); ++a) {
            for (std::size_t b = a + 1; b < members.size(); ++b) {
                const RuleActivation& i = candidates[members[a]];
                const RuleActivation& j = candidates[members[b]];
                const CompiledCleanupRule& ri = rules[i.rule_index];
                const CompiledCleanupRule& rj = rules[j.rule_index];
                // A custom rule on either side exempts the pair, because custom ids break ties in
                // precedence elsewhere.
                if (ri.category == CleanupRuleCategory::Custom || rj.category == CleanupRuleCategory::Custom) continue;
                if (i.depth != j.depth || ownership_class(ri.category) != ownership_class(rj.category) ||
                    matcher_cost(ri.matcher) != matcher_cost(rj.matcher)) {
                    continue;
                }
                const std::pair<std::size_t, std::size_t> pair{members[a], members[b]};
                // Unordered_map iteration order is unspecified, so the lexicographically smallest
                // (first, second) index pair is kept. The reported conflict therefore does not
                // depend on hash order.
                if (!first || pair < *first) first = pair;
            }
        }
    }
    if (first) {
        return Unexpected("scan plan ownership conflict: " + rules[candidates[first->first].rule_index].id + " and " +
                          rules[candidates[first->second].rule_index].id + " use the same root and priority");
    }
    return {};
}

Result<void, std::string> check_catalog_ownership_conflicts(std::span<const CompiledCleanupRule> rules,
                                                            const PathKeyRules& path_keys) {
    std::vector<RuleActivation> candidates;
    for (std::size_t r = 0; r < rules.size(); ++r) {
        for (const auto& root : rules[r].roots) {
            // Depth is the number of components in the root's key, so equal keys always give equal
            // depths here.
            candidates.push_back({root, r, path_key_depth(path_keys.style, path_keys.key(root))});
        }
    }
    return check_scan_plan_ownership_conflicts(rules, candidates, path_keys);
}

}  // namespace sorrelbay::core::cleanup::rules
