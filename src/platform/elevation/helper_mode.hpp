#pragma once

// The helper modes of our own executable: the elevated helper that the elevation session starts,
// and the privileged disk-cleanup process that the helper starts for a launch. main checks for them
// before anything else and runs nothing but them when asked.

#include <functional>
#include <string>
#include <vector>

#include "base/cancellation.hpp"
#include "platform/elevation/disk_cleanup_helper_channel.hpp"
#include "platform/elevation/elevation_peer.hpp"

namespace sorrelbay::platform::elevation {

// True when the first argument after the executable is one of the two helper flags.
bool is_helper_mode_request(const std::vector<std::string>& args);

// Runs the mode `args` ask for with the product's services and returns the exit code. On linux
// there is no helper: it answers 3 without doing anything.
int run_helper_mode(const std::vector<std::string>& args);

// The one privileged action the helper runs: measuring or removing the previous Windows
// installation through its Disk Cleanup handler, answered as the reply's payload.
using PreviousInstallationsAction =
    std::function<HelperPayload(DiskCleanupHelperAction, const util::CancellationCheck&)>;

HelperPayload run_previous_installations_action(DiskCleanupHelperAction action,
                                                const util::CancellationCheck& cancellation);

struct HelperModeServices {
    // The TCP table the helper checks its connection against.
    TcpTableQuery table_query;
    PreviousInstallationsAction action;
};

// windows only: the two modes with their services given (the tests build helpers with scripted
// ones). Exit codes: 0 done, 2 bad arguments, other values a failure that ended the mode.
int run_elevation_helper(const std::vector<std::string>& args, const HelperModeServices& services);
int run_disk_cleanup_helper_process(const std::vector<std::string>& args, const PreviousInstallationsAction& action);

}  // namespace sorrelbay::platform::elevation
