#include "core/cleanup/cleaners/dropbox_cache_group.hpp"

namespace sorrelbay::core::cleanup::cleaners::dropbox_cache {

std::vector<RuleScanResult> DropboxCacheGroup::fallback_rows() const {
    DropboxPreviewSnapshot& snapshot = system_.snapshot ? *system_.snapshot : dropbox_preview_snapshot();
    snapshot.store(std::nullopt);
    return {dropbox_cache_row(RuleScanStatus::limited, 0)};
}

std::vector<RuleScanResult> DropboxCacheGroup::preview(const CleanerGroupPreviewInput& input) const {
    return {preview_dropbox_cache(input.cancellation, input.report_path, input.add_measured, system_)};
}

CleanupActionResult DropboxCacheGroup::apply(std::string_view, const SourceFilter* selection,
                                             const SpecialCleanerDispatchInput& input) const {
    return clean_dropbox_cache(selection, input.dry_run, input.cancel_flag, system_);
}

const DropboxCacheGroup& dropbox_cache_group() {
    static const DropboxCacheGroup group(system_dropbox());
    return group;
}

}  // namespace sorrelbay::core::cleanup::cleaners::dropbox_cache
