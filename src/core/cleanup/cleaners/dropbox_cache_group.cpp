/*
 * Builds the registry group for the single Dropbox cache rule out of three callbacks, each holding
 * its own copy of the DropboxSystem. One gives the fallback row, one runs the preview, and one
 * runs the apply with the caller's selection and dry-run flag. The default group is built once,
 * over the live system.
 */
#include "core/cleanup/cleaners/dropbox_cache.hpp"

namespace sorrelbay::core::cleanup::cleaners::dropbox_cache {

SingleRuleCleanerGroup dropbox_cache_group(DropboxSystem system) {
    return SingleRuleCleanerGroup(
        "dropboxCache", kRuleId,
        // Standing in for the preview empties the stored one, so a later apply fails its preflight.
        [system] {
            DropboxPreviewSnapshot& snapshot = system.snapshot ? *system.snapshot : dropbox_preview_snapshot();
            // Emptying the stored preview keeps an apply from acting on a list that no fallback
            // row showed.
            snapshot.store(std::nullopt);
            return dropbox_cache_row(RuleScanStatus::limited, 0);
        },
        [system](const CleanerGroupPreviewInput& input) {
            return preview_dropbox_cache(input.cancellation, input.report_path, input.add_measured, system);
        },
        [system](const SourceFilter* selection, const SpecialCleanerDispatchInput& input) {
            return clean_dropbox_cache(selection, input.dry_run, input.cancel_flag, system);
        });
}

const SpecialCleanerGroup& dropbox_cache_group() {
    static const SingleRuleCleanerGroup group = dropbox_cache_group(system_dropbox());
    return group;
}

}  // namespace sorrelbay::core::cleanup::cleaners::dropbox_cache
