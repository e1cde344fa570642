#pragma once

// The "registered" group of the registry: the command-backed cleaners, Conda first, reached only
// through the CommandCleaner interface.

#include <span>

#include "core/cleanup/cleaners/command_cleaner.hpp"
#include "core/cleanup/contract/special_cleaner_group.hpp"

namespace sorrelbay::core::cleanup {

class CommandCleanerGroup final : public SpecialCleanerGroup {
public:
    explicit CommandCleanerGroup(std::span<const CommandCleaner* const> cleaners) noexcept : cleaners_(cleaners) {}

    std::string_view group_name() const override { return "registered"; }
    bool owns_rule(std::string_view rule_id) const override;
    std::uint64_t rule_count() const override { return cleaners_.size(); }
    // Each cleaner's row of a preview that did not measure.
    std::vector<RuleScanResult> fallback_rows() const override;
    // Each cleaner's scan row, with the catalog and the scan's cancellation.
    std::vector<RuleScanResult> preview(const CleanerGroupPreviewInput& input) const override;
    CleanupActionKind action_kind(std::string_view) const override { return CleanupActionKind::command; }
    bool takes_source_selection(std::string_view) const override { return false; }
    CleanupActionResult apply(std::string_view rule_id, const SourceFilter* selection,
                              const SpecialCleanerDispatchInput& input) const override;

private:
    const CommandCleaner* cleaner_of(std::string_view rule_id) const;
    std::span<const CommandCleaner* const> cleaners_;
};

// The registered command cleaners of this process: Conda, then Docker.
std::span<const CommandCleaner* const> registered_command_cleaners();

}  // namespace sorrelbay::core::cleanup
