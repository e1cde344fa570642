#include "core/cleanup/rules/ownership_conflicts.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <vector>

namespace sorrelbay::core::cleanup::rules {

namespace {

std::uint16_t saturate(std::uint32_t value) noexcept {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(value, std::numeric_limits<std::uint16_t>::max()));
}

struct Candidate {
    std::size_t rule_index = 0;
    std::size_t depth = 0;
    std::uint8_t ownership = 0;
    std::uint16_t cost = 0;
};

std::size_t component_count(const std::filesystem::path& path) {
    std::size_t count = 0;
    for (const auto& component : path) {
        if (!component.empty()) ++count;
    }
    return count;
}

}  // namespace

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
            std::uint32_t sum = 8;
            for (const auto& item : matcher.items) sum = saturate(sum + matcher_cost(item));
            return saturate(sum);
        }
        case CompiledMatcherKind::AnyOf: {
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
            return saturate((matcher.items.empty() ? 0u : std::uint32_t{matcher_cost(matcher.items.front())}) + 1);
    }
    return 0;
}

std::uint8_t ownership_class(CleanupRuleCategory category) noexcept {
    if (category == CleanupRuleCategory::System) return 0;
    if (category == CleanupRuleCategory::Custom) return 2;
    return 1;
}

Result<void, std::string> check_catalog_ownership_conflicts(std::span<const CompiledCleanupRule> rules,
                                                            const PathKeyRules& path_keys) {
    // Only candidates with equal keys can conflict, so group them by key; within a group the pairs
    // are visited in candidate order, and the first conflict in overall pair order is reported.
    std::vector<Candidate> candidates;
    std::vector<std::string> keys;
    for (std::size_t r = 0; r < rules.size(); ++r) {
        const auto& rule = rules[r];
        for (const auto& root : rule.roots) {
            candidates.push_back({r, component_count(root), ownership_class(rule.category), matcher_cost(rule.matcher)});
            keys.push_back(path_keys.key(root));
        }
    }
    std::unordered_map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < keys.size(); ++i) groups[keys[i]].push_back(i);

    std::optional<std::pair<std::size_t, std::size_t>> first;
    for (const auto& [key, members] : groups) {
        for (std::size_t a = 0; a < members.size(); ++a) {
            for (std::size_t b = a + 1; b < members.size(); ++b) {
                const Candidate& i = candidates[members[a]];
                const Candidate& j = candidates[members[b]];
                const bool custom = rules[i.rule_index].category == CleanupRuleCategory::Custom ||
                                    rules[j.rule_index].category == CleanupRuleCategory::Custom;
                if (custom || i.depth != j.depth || i.ownership != j.ownership || i.cost != j.cost) continue;
                const std::pair<std::size_t, std::size_t> pair{members[a], members[b]};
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

}  // namespace sorrelbay::core::cleanup::rules
