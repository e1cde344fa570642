#pragma once

// The elevated helper's side of the protocol, as far as it is pure: its argument lines, and the
// judgement of each request line. The helper runs exactly one privileged action, the
// previous-installations disk cleanup, and only for the process that started it; every other
// capability is rejected, and a line it cannot read ends the connection.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "platform/elevation/disk_cleanup_helper_reply.hpp"

namespace sorrelbay::platform::elevation {

// The privileged disk-cleanup process that the helper starts for a launch.
inline constexpr std::string_view kDiskCleanupHelperFlag = "--sorrelbay-disk-cleanup-helper-v1";

inline constexpr std::uint32_t kRejectNotSupported = 50;
inline constexpr std::uint32_t kRejectInvalidParameter = 87;

// <exe> --sorrelbay-elevation-helper-v1 <port> <token> <pid> <creation time>
struct ElevationHelperArguments {
    std::uint16_t port = 0;
    std::string token;
    std::uint32_t requester_pid = 0;
    std::uint64_t requester_creation_time = 0;
};

// <exe> --sorrelbay-disk-cleanup-helper-v1 <estimate|execute> <port> <token>
struct DiskCleanupHelperArguments {
    DiskCleanupHelperAction action = DiskCleanupHelperAction::Estimate;
    std::uint16_t port = 0;
    std::string token;
};

// Exactly the items above; numbers in plain decimal (no sign, no leading zero) within range, a
// port above 0, a token of 64 lower-case hexadecimal characters. Anything else is none.
std::optional<ElevationHelperArguments> parse_elevation_helper_arguments(const std::vector<std::string>& args);
std::optional<DiskCleanupHelperArguments> parse_disk_cleanup_helper_arguments(const std::vector<std::string>& args);

// The disk-cleanup process's argument list, without the executable.
std::vector<std::string> disk_cleanup_helper_argument_list(DiskCleanupHelperAction action, std::uint16_t port,
                                                           std::string_view token);

struct HelperPing {};

// A disk-cleanup launch the helper carries out.
struct HelperLaunchOrder {
    std::uint64_t request_id = 0;
    DiskCleanupHelperAction action = DiskCleanupHelperAction::Estimate;
    std::uint16_t port = 0;
    std::string token;
};

// A launch the helper answers with a rejection and this code.
struct HelperRefusal {
    std::uint64_t request_id = 0;
    std::uint32_t code = 0;
};

using HelperRequestDecision = std::variant<HelperPing, HelperLaunchOrder, HelperRefusal>;

// Judges one request line. A disk-cleanup launch is carried out only when its parent_pid is the
// process that started the helper, its port is not 0 and its token is a token; other capabilities
// are refused as not supported. A line that is not such a request is an error: the helper then
// ends the connection without an answer.
Result<HelperRequestDecision, std::string> judge_helper_request_line(std::string_view line,
                                                                     std::uint32_t requester_pid);

}  // namespace sorrelbay::platform::elevation
