#pragma once

// What one rule's action came to in an apply. Kept in the execution result and, inside the
// deep-cleanup details, in the history file. Members and enumerators carry the names the cleanup
// records use, so the two can become one type.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorrelbay::core {

enum class CleanupActionKind : std::uint8_t { delete_, command, optimize };

enum class CleanupActionStatus : std::uint8_t { blocked, previewed, completed, partial, failed };

enum class CleanupReasonCode : std::uint8_t {
    cancelled,
    runningProcesses,
    itemsSkipped,
    requiredToolUnavailable,
    preflightFailed,
    executionFailed,
    verificationFailed,
    cleanerUnavailable,
};

struct CleanupActionResult {
    std::string rule_id;
    CleanupActionKind action_kind = CleanupActionKind::delete_;
    CleanupActionStatus status = CleanupActionStatus::failed;
    std::optional<CleanupReasonCode> reason_code;
    std::uint64_t bytes_expected = 0;
    std::uint64_t released_bytes = 0;
    std::uint64_t affected_item_count = 0;
    std::uint64_t failed_item_count = 0;
    std::vector<std::string> running_processes;

    bool operator==(const CleanupActionResult&) const = default;
};

}  // namespace sorrelbay::core
