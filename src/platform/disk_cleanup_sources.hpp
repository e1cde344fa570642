#pragma once

// What the Disk Cleanup engine asks of the machine, as one seam: the recycle bin, the system log
// candidates, the previous-installation probe, the process elevation, and the Disk Cleanup
// handler session (COM apartment, VolumeCaches key, one handler key, one activated handler).
// The windows build implements it with the real calls; tests script it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/disk_cleanup_locations.hpp"
#include "platform/disk_cleanup_system_logs.hpp"

namespace sorrelbay::platform {

struct RecycleBinInfo {
    std::uint64_t bytes = 0;
    std::uint64_t item_count = 0;
};

struct RecycleBinEmptying {
    bool succeeded = false;
    // The COM error's debug form when the emptying failed.
    std::string error;
};

struct HandlerMeasurement {
    enum class State : std::uint8_t { Measured, Cancelled, Failed };
    State state = State::Failed;
    std::uint64_t bytes = 0;
    std::string failure;
};

struct HandlerPurge {
    enum class State : std::uint8_t { Done, Cancelled, Failed };
    State state = State::Failed;
    std::string failure;
};

// One activated handler; destroying it deactivates and releases the handler.
class ActiveDiskCleanupHandler {
public:
    virtual ~ActiveDiskCleanupHandler() = default;
    virtual HandlerMeasurement measure() = 0;
    virtual HandlerPurge purge(std::uint64_t bytes_to_free) = 0;
};

// One open handler key; destroying it closes the key. It outlives the handler activated from it.
class DiskCleanupHandlerKey {
public:
    virtual ~DiskCleanupHandlerKey() = default;
    // The failure text on failure ("cleanup handler class is unavailable: ...", ...).
    virtual Result<std::unique_ptr<ActiveDiskCleanupHandler>, std::string> activate(
        std::string_view volume, const util::CancellationCheck& cancellation) = 0;
};

struct HandlerKeyOpenFailure {
    bool not_found = false;
    // The operating-system error text.
    std::string error;
};

// The COM apartment of the calling thread and the open VolumeCaches key; destroying it closes the
// key, then ends the apartment.
class DiskCleanupHandlerSession {
public:
    virtual ~DiskCleanupHandlerSession() = default;
    virtual Result<std::unique_ptr<DiskCleanupHandlerKey>, HandlerKeyOpenFailure> open_handler_key(
        std::string_view key_name) = 0;
};

class DiskCleanupSources {
public:
    virtual ~DiskCleanupSources() = default;

    // "C:\" or the failure text.
    virtual Result<std::string, std::string> system_volume_root() = 0;
    virtual SystemLogEnumeration collect_system_log_candidates(const util::CancellationCheck& cancellation) = 0;
    virtual SystemLogPurgeOutcome purge_system_log_candidate(const SystemLogCandidate& candidate) = 0;
    virtual WindowsOldProbe probe_windows_old() = 0;

    virtual Result<RecycleBinInfo, std::string> query_recycle_bin() = 0;
    virtual RecycleBinEmptying empty_recycle_bin() = 0;
    virtual ProcessElevation process_elevation() = 0;
    // The COM apartment, then the VolumeCaches key: the first failure text.
    virtual Result<std::unique_ptr<DiskCleanupHandlerSession>, std::string> open_handler_session() = 0;
};

// The file-system half of the sources, over a Windows directory and a deletion file system: the
// volume root, the log walk and purge, the Windows.old probe. The native half stays to implement.
class DiskCleanupFileSources : public DiskCleanupSources {
public:
    DiskCleanupFileSources(Result<std::filesystem::path, std::string> windows_directory, DeletionFileSystem& fs,
                           std::function<std::uint64_t()> now_unix_ms)
        : windows_directory_(std::move(windows_directory)), fs_(fs), now_unix_ms_(std::move(now_unix_ms)) {}

    Result<std::string, std::string> system_volume_root() override;
    SystemLogEnumeration collect_system_log_candidates(const util::CancellationCheck& cancellation) override;
    SystemLogPurgeOutcome purge_system_log_candidate(const SystemLogCandidate& candidate) override;
    WindowsOldProbe probe_windows_old() override;

private:
    Result<std::filesystem::path, std::string> windows_directory_;
    DeletionFileSystem& fs_;
    std::function<std::uint64_t()> now_unix_ms_;
};

}  // namespace sorrelbay::platform
