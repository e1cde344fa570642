/*
 * Binds the free system-log and Windows.old functions to this source's Windows directory, file
 * system and clock. A Windows directory that could not be determined passes its error on as the
 * volume root's error.
 */
#include "base/path_text.hpp"
#include "platform/disk_cleanup_sources.hpp"

namespace sorrelbay::platform {

Result<std::string, std::string> DiskCleanupFileSources::system_volume_root() {
    if (!windows_directory_) return Unexpected(windows_directory_.error());
    return system_volume_root_of(util::path_text_lossy(*windows_directory_));
}

SystemLogEnumeration DiskCleanupFileSources::collect_system_log_candidates(
    const util::CancellationCheck& cancellation) {
    // The clock is read on each call, so the walk and each purge see their own current time.
    return platform::collect_system_log_candidates(windows_directory_, fs_, now_unix_ms_(), cancellation);
}

SystemLogPurgeOutcome DiskCleanupFileSources::purge_system_log_candidate(const SystemLogCandidate& candidate) {
    return platform::purge_system_log_candidate(fs_, candidate, now_unix_ms_());
}

WindowsOldProbe DiskCleanupFileSources::probe_windows_old() {
    return platform::probe_windows_old(system_volume_root(), fs_);
}

}  // namespace sorrelbay::platform
