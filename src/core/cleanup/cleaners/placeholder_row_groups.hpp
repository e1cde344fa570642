#pragma once

// The groups of rows without a cleaner: one whose cleaner is not built yet, or whose items do not
// exist on this platform. Each shows its fixed rows, in the preview too, so that the scan lists
// every special rule and counts it. None of them owns a rule, so their identifiers are not special
// rules and no apply reaches them. When a cleaner lands, its group takes the place of its
// placeholder in the registry's table and the placeholder goes.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/project_rule_schema.hpp"
#include "core/cleanup/contract/special_cleaner_group.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup {

class PlaceholderRowGroup final : public SpecialRowGroup {
public:
    PlaceholderRowGroup(std::string_view name, std::vector<RuleScanResult> rows)
        : name_(name), rows_(std::move(rows)) {}

    std::string_view group_name() const override { return name_; }
    std::uint64_t rule_count() const override { return rows_.size(); }
    std::vector<RuleScanResult> fallback_rows() const override { return rows_; }
    std::vector<RuleScanResult> preview(const CleanerGroupPreviewInput&) const override { return rows_; }

private:
    std::string_view name_;
    std::vector<RuleScanResult> rows_;
};

// The seven Windows system cleanups in table order, recommended as the table says.
const PlaceholderRowGroup& windows_system_placeholder_group();

// The same seven rows where nothing of these items exists (every target but windows): not
// applicable and unavailable, previewed and as fallback rows alike.
const PlaceholderRowGroup& windows_system_not_applicable_group();

// One row per compiled project-artifact rule, in catalog order; none when the catalog failed.
std::vector<RuleScanResult> project_artifact_placeholder_rows(
    const Result<std::span<const cleaners::project_artifacts::CompiledProjectArtifactRule>, std::string>& catalog);

}  // namespace sorrelbay::core::cleanup
