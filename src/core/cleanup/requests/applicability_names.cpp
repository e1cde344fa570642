/*
 * Gathers the application names used by a tree of applicability conditions in written, depth-first
 * order. It then sorts them ignoring ASCII case and keeps the first spelling of each.
 */
#include "core/cleanup/requests/applicability_names.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/text_rules.hpp"

namespace sorrelbay::core::cleanup {

std::vector<std::string> collect_applicability_condition_names(
    const std::vector<rules::ApplicabilityCondition>& conditions) {
    using rules::ApplicabilityKind;
    std::vector<std::string> names;
    // Conditions still to visit, the next one on top, so the order is the written order.
    std::vector<const rules::ApplicabilityCondition*> pending;
    // Pushed in reverse so that popping yields the first condition first.
    for (auto it = conditions.rbegin(); it != conditions.rend(); ++it) pending.push_back(&*it);
    while (!pending.empty()) {
        const auto* condition = pending.back();
        pending.pop_back();
        switch (condition->kind) {
            case ApplicabilityKind::ApplicationInstalled:
                names.insert(names.end(), condition->texts.begin(), condition->texts.end());
                break;
            case ApplicabilityKind::ApplicationVersion:
                names.push_back(condition->identifier);
                break;
            case ApplicabilityKind::AnyOf:
            case ApplicabilityKind::AllOf:
                // Children go in reversed on top of the stack, so a group's items are visited
                // before its later siblings.
                for (auto it = condition->items.rbegin(); it != condition->items.rend(); ++it) pending.push_back(&*it);
                break;
            // Other kinds add no names.
            default:
                break;
        }
    }
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    for (auto& name : names) keyed.emplace_back(util::ascii_lowercase(name), std::move(name));
    // A stable sort keeps written order among equal keys, so the first spelling wins: "Foo" before
    // "foo" keeps "Foo".
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    const std::string* previous = nullptr;
    for (auto& [key, name] : keyed) {
        // `previous` points into keyed, which does not change size in this loop, so the pointer
        // stays valid.
        if (previous != nullptr && *previous == key) continue;
        previous = &key;
        out.push_back(std::move(name));
    }
    return out;
}

}  // namespace sorrelbay::core::cleanup
