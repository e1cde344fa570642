#pragma once

// The Dropbox cache as a group of the special-cleaner registry: one rule, previewed with the scan's
// cancellation and both progress callbacks, applied with the rule's source selection.

#include "core/cleanup/cleaners/dropbox_cache.hpp"
#include "core/cleanup/cleaners/special_cleaner_group.hpp"

namespace sorrelbay::core::cleanup::cleaners::dropbox_cache {

class DropboxCacheGroup final : public SpecialCleanerGroup {
public:
    explicit DropboxCacheGroup(DropboxSystem system) : system_(std::move(system)) {}

    std::string_view group_name() const override { return "dropboxCache"; }
    bool owns_rule(std::string_view rule_id) const override { return rule_id == kRuleId; }
    std::uint64_t rule_count() const override { return 1; }
    // The stored preview is emptied first, so a later apply fails its preflight.
    std::vector<RuleScanResult> fallback_rows() const override;
    std::vector<RuleScanResult> preview(const CleanerGroupPreviewInput& input) const override;
    CleanupActionKind action_kind(std::string_view) const override { return CleanupActionKind::delete_; }
    bool takes_source_selection(std::string_view) const override { return true; }
    CleanupActionResult apply(std::string_view rule_id, const SourceFilter* selection,
                              const SpecialCleanerDispatchInput& input) const override;

private:
    DropboxSystem system_;
};

const DropboxCacheGroup& dropbox_cache_group();

}  // namespace sorrelbay::core::cleanup::cleaners::dropbox_cache
