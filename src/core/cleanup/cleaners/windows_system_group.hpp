#pragma once

// The Windows system cleanups as a group of the special-cleaner registry: seven rules, previewed
// from one engine scan, each applied on its own. They take no source selection.

#include "core/cleanup/contract/special_cleaner_group.hpp"
#include "core/cleanup/cleaners/windows_system_cleanup.hpp"

namespace sorrelbay::core::cleanup {

class WindowsSystemGroup final : public SpecialCleanerGroup {
public:
    explicit WindowsSystemGroup(WindowsSystemCleanupServices services) : services_(std::move(services)) {}

    std::string_view group_name() const override { return "windowsSystem"; }
    bool owns_rule(std::string_view rule_id) const override;
    std::uint64_t rule_count() const override;
    std::vector<RuleScanResult> fallback_rows() const override;
    std::vector<RuleScanResult> preview(const CleanerGroupPreviewInput& input) const override;
    // delete for the recycle bin, command for the others.
    CleanupActionKind action_kind(std::string_view rule_id) const override;
    bool takes_source_selection(std::string_view) const override { return false; }
    CleanupActionResult apply(std::string_view rule_id, const SourceFilter* selection,
                              const SpecialCleanerDispatchInput& input) const override;

private:
    WindowsSystemCleanupServices services_;
};

// The group with this process's Disk Cleanup engine and elevated helper.
const WindowsSystemGroup& windows_system_group();

}  // namespace sorrelbay::core::cleanup
