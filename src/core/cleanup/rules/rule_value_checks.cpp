/*
 * Checks decoded rule values and reports the first fault as a message through RuleValueCheck,
 * which is empty on success. Most messages start with rule_message, which puts the rule id first.
 * Messages from check_bounded_text use only a label and are passed on unchanged, so those failures
 * do not name the rule. Value lists share one pattern: between 1 and kMaxValueCount entries, each
 * non-empty after trimming and within kMaxBoundedTextBytes, with no edge white space or control
 * characters, and no duplicates after ASCII lowercasing. check_applicability_probe walks a
 * condition tree and hands each node to check_one_probe.
 */
#include "core/cleanup/rules/rule_value_checks.hpp"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "core/cleanup/rules/root_template.hpp"
#include "base/text_rules.hpp"

namespace sorrelbay::core::cleanup::rules {

// The rest must begin with a space: rule_message("a.b", " has an invalid version") gives
// "declarative rule a.b has an invalid version".
std::string rule_message(std::string_view id, std::string_view rest) {
    return "declarative rule " + std::string(id) + std::string(rest);
}

namespace {

// Both separators are refused whatever the rule's platform.
bool has_separator(std::string_view text) noexcept { return text.find_first_of("/\\") != std::string_view::npos; }

// True for white space at either end or a control character anywhere in the text.
bool has_loose_form(std::string_view text) {
    return util::starts_with_white_space(text) || util::ends_with_white_space(text) ||
           util::contains_control_character(text);
}

// Records the folded value; false when it was already there.
bool first_of_its_kind(std::set<std::string>& seen, std::string_view value) {
    // The lowercased copy is stored, so "Chrome.exe" after "chrome.exe" counts as a duplicate.
    return seen.insert(util::ascii_lowercase(value)).second;
}

// Needs at least one digit and only ASCII letters, digits, '-', '.' and '_': "1.2-beta" passes,
// while "beta" and "1 2" fail.
bool is_version_text(std::string_view text) noexcept {
    bool digit = false;
    for (const char c : text) {
        const bool is_digit = c >= '0' && c <= '9';
        const bool allowed = is_digit || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
                             c == '_';
        if (!allowed) return false;
        digit = digit || is_digit;
    }
    return digit;
}

// The checks of one condition, children aside.
RuleValueCheck check_one_probe(std::string_view id, SourcePlatform platform,
                               const DeclarativeApplicabilitySource& condition) {
    // Each case checks only the node's own fields; child conditions are reached by the walk in
    // check_applicability_probe.
    switch (condition.kind) {
        case ApplicabilityKind::AnyRootExists:
        // Not has no values of its own; its child is reached through item.
        case ApplicabilityKind::Not:
            return {};
        case ApplicabilityKind::PathExists: {
            auto checked = parse_root_template(condition.template_text);
            // A template parse error is returned as it is, without the rule id.
            if (!checked) return Unexpected(std::move(checked).error());
            // The template's variable must exist on the rule's platform, not merely parse.
            if (!controlled_variable_available_on(checked->variable, platform)) {
                return Unexpected(rule_message(id, " uses an applicability path unavailable on this platform"));
            }
            return {};
        }
        case ApplicabilityKind::ApplicationInstalled:
            return check_probe_values(id, "application identifier", condition.identifiers);
        case ApplicabilityKind::ExecutableAvailable: {
            if (auto values = check_probe_values(id, "executable name", condition.names); !values) return values;
            // This runs after the list checks, so count, form and duplicate faults are reported
            // first.
            if (std::any_of(condition.names.begin(), condition.names.end(),
                            [](const std::string& n) { return has_separator(n); })) {
                return Unexpected(rule_message(id, " tool probes must use executable names"));
            }
            return {};
        }
        case ApplicabilityKind::ApplicationVersion: {
            // Wrapping the single identifier in a one-element array lets it share the list checks,
            // where the count is always 1.
            const std::string identifier[] = {condition.identifier};
            if (auto values = check_probe_values(id, "application identifier", identifier); !values) return values;
            return check_version_probe_range(id, condition.minimum, condition.maximum_exclusive);
        }
        case ApplicabilityKind::SystemVersion:
            return check_version_probe_range(id, condition.minimum, condition.maximum_exclusive);
        case ApplicabilityKind::FileSystemIn:
        case ApplicabilityKind::CapabilityAvailable:
            return check_probe_values(id, "probe value", condition.values);
        case ApplicabilityKind::ProcessRunning: {
            if (auto values = check_probe_values(id, "process name", condition.values); !values) return values;
            if (std::any_of(condition.values.begin(), condition.values.end(),
                            [](const std::string& v) { return has_separator(v); })) {
                return Unexpected(rule_message(id, " process probes must use process names"));
            }
            return {};
        }
        case ApplicabilityKind::AnyOf:
        case ApplicabilityKind::AllOf:
            // Only the number of children is checked here; the children themselves are pushed and
            // checked by the walk.
            if (condition.items.empty() || condition.items.size() > kMaxValueCount) {
                return Unexpected(rule_message(id, " has invalid applicability probe parameters"));
            }
            return {};
    }
    // Reached only for a kind value outside the listed cases.
    return {};
}

}  // namespace

RuleValueCheck check_bounded_text(std::string_view label, std::string_view text) {
    // The bound applies to the trimmed length, so "   " counts as empty and edge white space does
    // not count toward the limit.
    const std::size_t length = util::trim_white_space(text).size();
    if (length == 0 || length > kMaxBoundedTextBytes) {
        return Unexpected(std::string(label) + " is empty or exceeds " + std::to_string(kMaxBoundedTextBytes) +
                          " bytes");
    }
    return {};
}

RuleValueCheck check_applicability_probe(std::string_view id, SourcePlatform platform,
                                         const DeclarativeApplicabilitySource& condition, std::size_t depth) {
    // Pre-order walk with an explicit stack: a node is checked before its children, children in order.
    std::vector<std::pair<const DeclarativeApplicabilitySource*, std::size_t>> pending{{&condition, depth}};
    while (!pending.empty()) {
        // The top of the stack is taken first, which makes the walk depth-first.
        const auto [node, level] = pending.back();
        pending.pop_back();
        // The level starts at the caller's depth, and levels up to kMaxProbeDepth inclusive are
        // accepted.
        if (level > kMaxProbeDepth) return Unexpected(rule_message(id, " has applicability probes nested too deeply"));
        // A parent's own fault is reported before any fault in its children.
        if (auto checked = check_one_probe(id, platform, *node); !checked) return checked;
        if (node->item) pending.emplace_back(node->item.get(), level + 1);
        // items are pushed in reverse on top of item, so items[0] and its whole subtree come next,
        // and the single item is visited after all items.
        for (auto it = node->items.rbegin(); it != node->items.rend(); ++it) pending.emplace_back(&*it, level + 1);
    }
    return {};
}

RuleValueCheck check_version_probe_range(std::string_view id, const std::optional<std::string>& minimum,
                                         const std::optional<std::string>& maximum_exclusive) {
    // Either bound alone is enough; there must be at least one.
    if (!minimum && !maximum_exclusive) return Unexpected(rule_message(id, " version probe has no range"));
    for (const auto* bound : {&minimum, &maximum_exclusive}) {
        if (!*bound) continue;
        // A length failure carries the "version" label and no rule id.
        if (auto length = check_bounded_text("version", **bound); !length) return length;
        if (!is_version_text(**bound)) return Unexpected(rule_message(id, " has an invalid version"));
    }
    return {};
}

RuleValueCheck check_probe_values(std::string_view id, std::string_view label, std::span<const std::string> values) {
    // An empty list is refused as well as an overlong one.
    if (values.empty() || values.size() > kMaxValueCount) {
        return Unexpected(rule_message(id, " has an invalid number of " + std::string(label) + " values"));
    }
    // The seen set is local to this call, so duplicates are found only within one list.
    std::set<std::string> seen;
    for (const std::string& value : values) {
        if (auto length = check_bounded_text(label, value); !length) return length;
        if (has_loose_form(value)) return Unexpected(rule_message(id, " has an invalid " + std::string(label)));
        if (!first_of_its_kind(seen, value)) return Unexpected(rule_message(id, " contains a duplicate " + std::string(label)));
    }
    return {};
}

RuleValueCheck check_matcher_values(std::string_view id, std::span<const std::string> values, bool name_patterns) {
    if (values.empty() || values.size() > kMaxValueCount) {
        return Unexpected(rule_message(id, " has an invalid number of matcher values"));
    }
    std::set<std::string> seen;
    for (const std::string& value : values) {
        if (auto length = check_bounded_text("matcher value", value); !length) return length;
        // Edge white space, control characters and separators all produce the same path message.
        if (has_loose_form(value) || has_separator(value)) {
            return Unexpected(rule_message(id, " name matcher cannot contain a path"));
        }
        // Only "**" is refused for name patterns; a single "*" passes.
        if (name_patterns && value.find("**") != std::string::npos) {
            return Unexpected(rule_message(id, " name glob does not support `**`"));
        }
        if (!first_of_its_kind(seen, value)) return Unexpected(rule_message(id, " contains a duplicate matcher value"));
    }
    return {};
}

RuleValueCheck check_required_stopped_processes(const DeclarativeRuleSource& rule) {
    const auto& names = rule.required_stopped_processes;
    // Names and the app-close flag must agree: requires_app_close true with no names, or false
    // with some names, both fail here.
    if (names.empty() == rule.execution.requires_app_close) {
        return Unexpected(rule_message(rule.id, " has inconsistent app-close behavior and process names"));
    }
    std::set<std::string> seen;
    for (const std::string& name : names) {
        if (auto length = check_bounded_text("process name", name); !length) return length;
        // Besides path separators, commas and double quotes are refused, so each entry holds
        // exactly one name.
        if (has_loose_form(name) || name.find_first_of("/\\,\"") != std::string::npos) {
            return Unexpected(rule_message(rule.id, " process names must be individual executable names"));
        }
        if (!first_of_its_kind(seen, name)) return Unexpected(rule_message(rule.id, " contains a duplicate process name"));
    }
    return {};
}

}  // namespace sorrelbay::core::cleanup::rules
