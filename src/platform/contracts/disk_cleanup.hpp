#pragma once

// The vocabulary of the Windows system cleanup items: the seven kinds, whether a kind can be
// cleaned now, the outcome of measuring one kind and of executing one. Shared by the Disk Cleanup
// engine, the elevated helper's reply and the system cleaner of the core.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace sorrelbay::platform {

enum class DiskCleanupKind : std::uint8_t {
    RecycleBin = 0,
    SystemLogs = 1,
    InternetCache = 2,
    DeliveryOptimization = 3,
    DefenderCache = 4,
    UpdateCleanup = 5,
    PreviousInstallations = 6,
};

enum class DiskCleanupAvailability : std::uint8_t {
    Ready = 0,
    NotApplicable = 1,
    Limited = 2,
    ElevationRequired = 3,
};

enum class DiskCleanupExecutionStatus : std::uint8_t {
    Completed = 0,
    Partial = 1,
    VerificationFailed = 2,
    Failed = 3,
    Cancelled = 4,
};

struct DiskCleanupEstimate {
    std::uint64_t bytes = 0;
    std::uint64_t item_count = 0;
    // 0 when the estimate came from the scan cache.
    std::uint64_t elapsed_ms = 0;
    DiskCleanupKind kind = DiskCleanupKind::RecycleBin;
    DiskCleanupAvailability availability = DiskCleanupAvailability::Limited;
};

struct DiskCleanupExecution {
    std::uint64_t bytes_expected = 0;
    std::uint64_t released_bytes = 0;
    std::uint64_t affected_item_count = 0;
    std::uint64_t failed_item_count = 0;
    DiskCleanupKind kind = DiskCleanupKind::RecycleBin;
    DiskCleanupExecutionStatus status = DiskCleanupExecutionStatus::Failed;
};

inline constexpr std::uint8_t kDiskCleanupKindCount = 7;

// Whether the kind lies inside the table (a kind is a byte, so a caller can pass any value).
bool is_known_disk_cleanup_kind(DiskCleanupKind kind) noexcept;

// The kind's text in every log event: "recycle_bin", "system_logs", ...; "unknown" outside the table.
std::string_view disk_cleanup_kind_log_name(DiskCleanupKind kind) noexcept;
// The handler key names under VolumeCaches, in order; empty for the recycle bin, the system logs
// and a kind outside the table.
std::span<const std::string_view> disk_cleanup_handler_key_names(DiskCleanupKind kind) noexcept;
// Kinds measured through Disk Cleanup handlers (internet cache to previous installations).
bool is_disk_cleanup_handler_kind(DiskCleanupKind kind) noexcept;

// The names log events write: "Ready", "NotApplicable", ...; "Completed", "VerificationFailed", ...
std::string_view disk_cleanup_availability_name(DiskCleanupAvailability availability) noexcept;
std::string_view disk_cleanup_execution_status_name(DiskCleanupExecutionStatus status) noexcept;

}  // namespace sorrelbay::platform
