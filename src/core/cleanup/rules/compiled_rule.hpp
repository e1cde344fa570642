/*
 * Defines the compiled rule record, plus the enums for its category and its execution kind. Each
 * enum has a name table indexed by the enumerator's value. compile_custom_rule fills this same
 * record for custom rules. The defaulted equality compares every field.
 */
#pragma once

// One rule ready for planning and execution: a catalog rule compiled for this machine, or a
// user's custom rule. Every record owns all its texts, lists, conditions and matcher.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/rules/applicability.hpp"
#include "core/cleanup/rules/compiled_matcher.hpp"
#include "core/cleanup/rules/source_enums.hpp"

namespace sorrelbay::core::cleanup::rules {

// The values index kCleanupRuleCategoryNames. A new category needs its name at the same position
// and the array size raised to match.
enum class CleanupRuleCategory : std::uint8_t {
    Custom = 0,
    System = 1,
    Browser = 2,
    Application = 3,
    Development = 4,
    Project = 5,
    Xcode = 6,
    ApplicationOptimization = 7,
    Ai = 8,
    Container = 9,
};

inline constexpr std::array<std::string_view, 10> kCleanupRuleCategoryNames{
    "custom", "system", "browser", "application", "development", "project", "xcode", "applicationOptimization",
    "ai",     "container"};

// The values index kCleanupExecutionKindNames in the same way.
enum class CleanupExecutionKind : std::uint8_t { DeleteMatchingContents = 0, DeleteWholeRoot = 1 };

inline constexpr std::array<std::string_view, 2> kCleanupExecutionKindNames{"delete-matching-contents",
                                                                            "delete-whole-root"};

std::string_view cleanup_rule_category_name(CleanupRuleCategory category) noexcept;
std::string_view cleanup_execution_kind_name(CleanupExecutionKind kind) noexcept;
CleanupRuleCategory category_of_source(SourceCategory category) noexcept;

struct CompiledCleanupRule {
    std::string id;
    CompiledMatcher matcher;
    std::vector<ApplicabilityCondition> applicability;  // combined with AND
    // For custom rules, compile_custom_rule drops any root lying within another kept root, so
    // those roots never nest.
    std::vector<std::filesystem::path> roots;
    std::vector<std::string> required_stopped_processes;
    std::string evidence;
    std::string verified_at;
    SourceLifecycle lifecycle = SourceLifecycle::Verified;
    // These defaults match what compile_custom_rule assigns explicitly: schema 3, rule version 1,
    // delete-matching-contents.
    std::uint32_t schema_version = 3;
    std::uint32_t rule_version = 1;
    CleanupExecutionKind execution_kind = CleanupExecutionKind::DeleteMatchingContents;
    bool requires_app_close = false;
    bool default_selected = false;
    bool recommended_selected = false;
    bool owns_directories = false;  // only custom rules may own directories
    SourceRisk risk = SourceRisk::Recoverable;
    CleanupRuleCategory category = CleanupRuleCategory::Custom;

    // Equality also compares the nested matcher tree and the condition list, element by element.
    friend bool operator==(const CompiledCleanupRule&, const CompiledCleanupRule&) = default;
};

}  // namespace sorrelbay::core::cleanup::rules
