/*
 * Binds the platform-neutral cleanup engine to this machine. WindowsDiskCleanupSources forwards
 * recycle bin, elevation and handler-session requests to the native functions, and hands file work
 * to DiskCleanupFileSources. Each public entry point builds fresh sources and a fresh engine,
 * while every engine gets the scan cache from process_disk_cleanup_scan_cache.
 */
#include "platform/windows/disk_cleanup_sources_windows.hpp"

#include "base/unix_time.hpp"
#include "platform/disk_cleanup_engine.hpp"
#include "platform/windows/disk_cleanup_handlers.hpp"
#include "platform/windows/disk_cleanup_native.hpp"

namespace sorrelbay::platform {

namespace win {

WindowsDiskCleanupSources::WindowsDiskCleanupSources(Result<std::filesystem::path, std::string> windows_directory,
                                                     DeletionFileSystem& fs, HKEY volume_caches_root,
                                                     std::wstring volume_caches_key)
    : DiskCleanupFileSources(std::move(windows_directory), fs, [] { return util::now_unix_ms(); }),
      volume_caches_root_(volume_caches_root),
      volume_caches_key_(std::move(volume_caches_key)) {}

Result<RecycleBinInfo, std::string> WindowsDiskCleanupSources::query_recycle_bin() { return win::query_recycle_bin(); }

RecycleBinEmptying WindowsDiskCleanupSources::empty_recycle_bin() { return win::empty_recycle_bin(); }

ProcessElevation WindowsDiskCleanupSources::process_elevation() { return query_process_elevation(); }

Result<std::unique_ptr<DiskCleanupHandlerSession>, std::string> WindowsDiskCleanupSources::open_handler_session() {
    return open_disk_cleanup_handler_session(volume_caches_root_, volume_caches_key_.c_str());
}

}  // namespace win

namespace {

// The Windows directory is looked up for every use of the engine, never remembered.
DiskCleanupEngine system_engine(DiskCleanupSources& sources) {
    return DiskCleanupEngine(sources, process_disk_cleanup_scan_cache());
}

win::WindowsDiskCleanupSources system_sources() {
    // A failure to find the Windows directory is passed on as a Result rather than stopping here,
    // so the engine decides what it means.
    return win::WindowsDiskCleanupSources(win::windows_system_directory(), system_deletion_file_system(),
                                          HKEY_LOCAL_MACHINE, win::kVolumeCachesKey);
}

}  // namespace

std::vector<DiskCleanupEstimate> scan_disk_cleanup_kinds(std::span<const DiskCleanupKind> kinds,
                                                         const util::CancellationCheck& cancellation,
                                                         bool allow_cached) {
    auto sources = system_sources();
    // sources is a local that outlives the engine call, since the engine is given it by reference.
    return system_engine(sources).scan(kinds, cancellation, allow_cached);
}

DiskCleanupExecution execute_disk_cleanup_kind(DiskCleanupKind kind, const util::CancellationCheck& cancellation) {
    auto sources = system_sources();
    return system_engine(sources).execute(kind, cancellation);
}

DiskCleanupExecution win::execute_previous_installations_in_helper(const util::CancellationCheck& cancellation) {
    auto sources = system_sources();
    return system_engine(sources).execute_previous_installations_in_helper(cancellation);
}

}  // namespace sorrelbay::platform
