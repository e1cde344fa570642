#pragma once

// What the scan and the apply know of the specialised cleaners: whether a rule identifier belongs
// to one, how many rows they give, their previews group by group, their placeholder rows, and the
// apply dispatch that routes each special rule to its cleaner and returns the results in request
// order. The registry reaches the cleaners only through their groups; the cleaners' own table
// (cleaners/special_cleaner_table.cpp) is the one place that names them all.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/cleanup/contract/special_cleaner_group.hpp"

namespace sorrelbay::core::cleanup {

inline constexpr const char* kCleanersLogTarget = "sorrelbay_core::cleanup::cleaners";

class SpecialCleanerRegistry {
public:
    // The project-artifact rows (previewed first, listed last) and their cleaner, each of which may
    // be absent, then the other groups in their fixed order.
    SpecialCleanerRegistry(const SpecialRowGroup* project_artifact_rows,
                           const ProjectArtifactCleanerGroup* project_artifacts,
                           std::span<const SpecialRowGroup* const> groups) noexcept
        : project_artifact_rows_(project_artifact_rows), project_artifacts_(project_artifacts), groups_(groups) {}

    bool is_special_cleaner_rule(std::string_view rule_id) const;
    // A rule of the project-artifact cleaner, which runs its rules together after all others.
    bool is_project_artifact_rule(std::string_view rule_id) const;
    std::uint64_t count_special_cleaner_rules() const;
    // Every group's placeholder rows in group order, the project-artifact rows last.
    std::vector<RuleScanResult> list_special_cleaner_rules() const;
    // The project-artifact preview runs first and its rows come last.
    std::vector<RuleScanResult> preview_cleaner_groups(const CleanerGroupPreviewInput& input) const;
    std::vector<CleanupActionResult> dispatch_special_cleaner(const SpecialCleanerDispatchInput& input) const;

    // Non-project identifiers first, then the project-artifact ones, each part in the given order.
    std::vector<std::string> order_special_rule_ids(const std::vector<std::string>& rule_ids) const;

private:
    const SpecialCleanerGroup* group_of(std::string_view rule_id) const;
    CleanupActionResult route(std::string_view rule_id, const SpecialCleanerDispatchInput& input) const;

    const SpecialRowGroup* project_artifact_rows_;
    const ProjectArtifactCleanerGroup* project_artifacts_;
    std::span<const SpecialRowGroup* const> groups_;
};

// status blocked, reason cancelled, failedItemCount 1.
CleanupActionResult build_cancelled_action_result(std::string_view rule_id, CleanupActionKind kind);
// status failed, reason preflightFailed, failedItemCount 1.
CleanupActionResult build_preflight_failed_action_result(std::string_view rule_id, CleanupActionKind kind);

// Both defined by the cleaners' table.
// The groups of this process beside the project-artifact one, in their fixed order.
std::span<const SpecialRowGroup* const> special_cleaner_groups();
// The registry of this process, built from the fixed table of groups.
const SpecialCleanerRegistry& special_cleaner_registry();

bool is_special_cleaner_rule(std::string_view rule_id);
std::uint64_t count_special_cleaner_rules();
std::vector<RuleScanResult> list_special_cleaner_rules();
std::vector<RuleScanResult> preview_cleaner_groups(const CleanerGroupPreviewInput& input);
std::vector<CleanupActionResult> dispatch_special_cleaner(const SpecialCleanerDispatchInput& input);

}  // namespace sorrelbay::core::cleanup
