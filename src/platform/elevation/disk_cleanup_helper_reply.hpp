#pragma once

// The one document the privileged disk-cleanup process writes on its reply connection, how the
// requesting side accepts it (size, strict decoding, then protocol word and token), and the
// writer the process itself uses.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/json/json_error.hpp"
#include "base/result.hpp"
#include "platform/contracts/disk_cleanup.hpp"
#include "platform/contracts/platform_error.hpp"

namespace sorrelbay::platform::elevation {

inline constexpr std::string_view kDiskCleanupHelperProtocolWord = "sorrelbay-disk-cleanup-helper-v2";
inline constexpr std::size_t kHelperReplyLimit = 16384;

inline constexpr std::string_view kHelperReplyTooLarge = "disk cleanup helper response is too large";
inline constexpr std::string_view kHelperReplyInvalid = "disk cleanup helper response is invalid";
inline constexpr std::string_view kHelperReplyCorrelationFailed = "disk cleanup helper response correlation failed";

enum class DiskCleanupHelperAction : std::uint8_t { Estimate, Execute };

// "estimate" or "execute".
std::string_view disk_cleanup_helper_action_word(DiskCleanupHelperAction action) noexcept;

enum class HelperErrorCode : std::uint8_t { InvalidData = 0, OperationFailed = 1 };

struct HelperEstimate {
    DiskCleanupAvailability availability = DiskCleanupAvailability::Limited;
    std::uint64_t bytes = 0;
    std::uint64_t item_count = 0;
    std::uint64_t elapsed_ms = 0;
};

struct HelperExecution {
    DiskCleanupExecutionStatus status = DiskCleanupExecutionStatus::Failed;
    std::uint64_t bytes_expected = 0;
    std::uint64_t released_bytes = 0;
    std::uint64_t affected_item_count = 0;
    std::uint64_t failed_item_count = 0;
};

struct HelperError {
    HelperErrorCode code = HelperErrorCode::OperationFailed;
};

using HelperPayload = std::variant<HelperEstimate, HelperExecution, HelperError>;

// Carries the reply token: never logged.
struct HelperResponse {
    std::string protocol;
    std::string token;
    HelperPayload payload;
};

// Decodes the received bytes: exactly the members protocol, token and payload (or an array of the
// three), the payload tagged by "kind"; only JSON whitespace after it.
util::json::JsonResult<HelperResponse> parse_disk_cleanup_helper_response(std::string_view bytes);

// The checks in order on what one connection delivered (`received` holds at most one byte more
// than the limit): size, decoding, then the protocol word and the token compared in constant
// time. Every refusal is InvalidData without mutation, and no value of the reply survives it.
Result<HelperPayload, PlatformError> accept_disk_cleanup_helper_reply(std::string_view received,
                                                                      std::string_view token);

// The reply as the privileged process writes it: one compact object.
std::string disk_cleanup_helper_reply_document(std::string_view token, const HelperPayload& payload);

}  // namespace sorrelbay::platform::elevation
