/*
 * Gives the text names of rule categories and execution kinds, and maps a source's category onto
 * the matching rule category.
 */
#include "core/cleanup/rules/compiled_rule.hpp"

namespace sorrelbay::core::cleanup::rules {

std::string_view cleanup_rule_category_name(CleanupRuleCategory category) noexcept {
    // Table lookup by enum value; the enumerators follow the table's order.
    return kCleanupRuleCategoryNames[static_cast<std::size_t>(category)];
}

std::string_view cleanup_execution_kind_name(CleanupExecutionKind kind) noexcept {
    return kCleanupExecutionKindNames[static_cast<std::size_t>(kind)];
}

CleanupRuleCategory category_of_source(SourceCategory category) noexcept {
    switch (category) {
        case SourceCategory::System: return CleanupRuleCategory::System;
        case SourceCategory::Browser: return CleanupRuleCategory::Browser;
        case SourceCategory::Application: return CleanupRuleCategory::Application;
        case SourceCategory::Development: return CleanupRuleCategory::Development;
        case SourceCategory::Ai: return CleanupRuleCategory::Ai;
        case SourceCategory::Container: return CleanupRuleCategory::Container;
    }
    // Reached only for a value outside the listed enumerators, which falls back to System.
    return CleanupRuleCategory::System;
}

}  // namespace sorrelbay::core::cleanup::rules
