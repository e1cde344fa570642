#pragma once

// A scripted machine for the Disk Cleanup engine: recycle-bin answers in turn, log enumerations in
// turn, a Windows.old probe, an elevation answer, and handler keys with scripted activation,
// measurements and purge. Counts what the engine asked.

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/disk_cleanup_sources.hpp"

namespace sorrelbay::test {

struct FakeHandlerScript {
    // The key cannot be opened: not found, or another failure with this text.
    bool missing = false;
    std::string open_failure;
    std::string activation_failure;
    // Answers to measure() in turn; the last one repeats.
    std::vector<platform::HandlerMeasurement> measurements{{platform::HandlerMeasurement::State::Measured, 0, {}}};
    platform::HandlerPurge purge{platform::HandlerPurge::State::Done, {}};
    // Runs when the handler measures (a cancellation during the measurement, for example).
    std::function<void()> on_measure;
};

class FakeDiskCleanupSources final : public platform::DiskCleanupSources {
public:
    Result<std::string, std::string> volume = std::string("C:\\");
    std::deque<Result<platform::RecycleBinInfo, std::string>> recycle_bin;  // the last one repeats
    platform::RecycleBinEmptying emptying{true, {}};
    std::deque<platform::SystemLogEnumeration> logs;                        // the last one repeats
    std::map<std::string, platform::SystemLogPurgeOutcome> purge_outcomes;  // by file name
    platform::WindowsOldProbe windows_old{platform::WindowsOldState::Absent, {}};
    platform::ProcessElevation elevation;
    std::string session_failure;  // non-empty: the session cannot open
    std::map<std::string, FakeHandlerScript, std::less<>> handlers;

    int recycle_bin_queries = 0;
    int emptyings = 0;
    int log_walks = 0;
    int sessions = 0;
    int deactivations = 0;
    std::vector<std::string> purged_handlers;

    Result<std::string, std::string> system_volume_root() override { return volume; }
    platform::SystemLogEnumeration collect_system_log_candidates(const util::CancellationCheck&) override;
    platform::SystemLogPurgeOutcome purge_system_log_candidate(const platform::SystemLogCandidate& candidate) override;
    platform::WindowsOldProbe probe_windows_old() override { return windows_old; }
    Result<platform::RecycleBinInfo, std::string> query_recycle_bin() override;
    platform::RecycleBinEmptying empty_recycle_bin() override {
        ++emptyings;
        return emptying;
    }
    platform::ProcessElevation process_elevation() override { return elevation; }
    Result<std::unique_ptr<platform::DiskCleanupHandlerSession>, std::string> open_handler_session() override;

    // Every handler key of the engine present, measuring `bytes`.
    void install_every_handler(std::uint64_t bytes);
};

platform::SystemLogCandidates log_candidates(std::vector<std::pair<std::string, std::uint64_t>> files,
                                             std::uint64_t root_count = 3);

}  // namespace sorrelbay::test
