#pragma once

// The project-artifact cleaner as the registry sees it: its rows (previewed first, listed last)
// and the apply of its rules, which run together after every other special rule.

#include "core/cleanup/contract/special_cleaner_group.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

class ProjectArtifactGroup final : public SpecialRowGroup, public ProjectArtifactCleanerGroup {
public:
    std::string_view group_name() const override { return "projectArtifacts"; }
    // The catalog's rules; none when it failed to load.
    std::uint64_t rule_count() const override;
    std::vector<RuleScanResult> fallback_rows() const override;
    std::vector<RuleScanResult> preview(const CleanerGroupPreviewInput& input) const override;
    bool owns_rule(std::string_view rule_id) const override;
    std::vector<CleanupActionResult> execute(const std::vector<std::string>& rule_ids,
                                             const SpecialCleanerDispatchInput& input) const override;
};

const ProjectArtifactGroup& project_artifact_group() noexcept;

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
