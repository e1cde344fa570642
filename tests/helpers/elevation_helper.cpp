// The elevated helper as the tests build it: the product's helper modes with a scripted
// privileged action, and a TCP table whose owners are filled in (Wine reports none). The
// environment variable SORRELBAY_TEST_HELPER_REPLY chooses the action's answer.

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/utf.hpp"
#include "platform/elevation/elevation_host_windows.hpp"
#include "platform/elevation/helper_mode.hpp"
#include "platform/elevation/helper_requests.hpp"
#include "support/tcp_owner_attribution.hpp"

using namespace sorrelbay::platform::elevation;

namespace {

std::string reply_choice() {
    const char* value = std::getenv("SORRELBAY_TEST_HELPER_REPLY");
    return value != nullptr ? value : "";
}

HelperPayload scripted_action(DiskCleanupHelperAction action, const sorrelbay::util::CancellationCheck& cancelled) {
    const std::string choice = reply_choice();
    if (choice == "answer" && action == DiskCleanupHelperAction::Estimate) {
        return HelperEstimate{sorrelbay::platform::DiskCleanupAvailability::Ready, 777, 1, 5};
    }
    if (choice == "answer") {
        return HelperExecution{sorrelbay::platform::DiskCleanupExecutionStatus::Completed, 888, 888, 1, 0};
    }
    if (choice == "wait-for-cancel") {
        for (int i = 0; i < 400 && !cancelled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return HelperExecution{sorrelbay::platform::DiskCleanupExecutionStatus::Cancelled, 888, 0, 0, 0};
    }
    return HelperError{HelperErrorCode::OperationFailed};
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(sorrelbay::util::utf16_to_utf8_lossy(reinterpret_cast<const char16_t*>(argv[i])));
    }
    if (args.size() >= 2 && args[1] == kDiskCleanupHelperFlag) return run_disk_cleanup_helper_process(args, scripted_action);
    const auto parsed = parse_elevation_helper_arguments(args);
    if (!parsed) return 2;
    // The requester's ends of connections to its session port are the requester's.
    const std::uint16_t port = parsed->port;
    const std::uint32_t requester = parsed->requester_pid;
    auto table = sorrelbay::test::attributed_tcp_table(
        query_system_tcp_owner_table, [port, requester](std::uint16_t local, std::uint16_t) -> std::optional<std::uint32_t> {
            if (local == port) return requester;
            return std::nullopt;
        });
    return run_elevation_helper(args, HelperModeServices{table, scripted_action});
}
