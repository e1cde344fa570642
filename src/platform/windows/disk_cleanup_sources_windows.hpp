#pragma once

// The Disk Cleanup engine's sources on this machine: the Windows directory and the deletion file
// system for the logs and Windows.old, the shell's recycle bin, the token's elevation, and the
// handler keys under a VolumeCaches key (HKEY_LOCAL_MACHINE's own for the engine of this process).

#include <windows.h>

#include <string>

#include "platform/disk_cleanup_sources.hpp"

namespace sorrelbay::platform::win {

class WindowsDiskCleanupSources final : public DiskCleanupFileSources {
public:
    WindowsDiskCleanupSources(Result<std::filesystem::path, std::string> windows_directory, DeletionFileSystem& fs,
                              HKEY volume_caches_root, std::wstring volume_caches_key);

    Result<RecycleBinInfo, std::string> query_recycle_bin() override;
    RecycleBinEmptying empty_recycle_bin() override;
    ProcessElevation process_elevation() override;
    Result<std::unique_ptr<DiskCleanupHandlerSession>, std::string> open_handler_session() override;

private:
    HKEY volume_caches_root_;
    std::wstring volume_caches_key_;
};

}  // namespace sorrelbay::platform::win
