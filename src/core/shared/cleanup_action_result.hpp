#pragma once

// What one rule's action came to in an apply. Kept in the execution result and, inside the
// deep-cleanup details, in the history file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorrelbay::core {

enum class CleanupActionKind : std::uint8_t { Delete, Command, Optimize };

enum class CleanupActionStatus : std::uint8_t { Blocked, Previewed, Completed, Partial, Failed };

enum class CleanupReasonCode : std::uint8_t {
    Cancelled,
    RunningProcesses,
    ItemsSkipped,
    RequiredToolUnavailable,
    PreflightFailed,
    ExecutionFailed,
    VerificationFailed,
    CleanerUnavailable,
};

struct CleanupActionResult {
    std::string ruleId;
    CleanupActionKind actionKind = CleanupActionKind::Delete;
    CleanupActionStatus status = CleanupActionStatus::Previewed;
    std::optional<CleanupReasonCode> reasonCode;
    std::uint64_t bytesExpected = 0;
    std::uint64_t releasedBytes = 0;
    std::uint64_t affectedItemCount = 0;
    std::uint64_t failedItemCount = 0;
    std::vector<std::string> runningProcesses;

    bool operator==(const CleanupActionResult&) const = default;
};

}  // namespace sorrelbay::core
