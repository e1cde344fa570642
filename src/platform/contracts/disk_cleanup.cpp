/*
 * Maps each cleanup kind to its log name and its Disk Cleanup handler key names through one table
 * indexed by the kind's byte value, and turns availability and execution status values into their
 * log text. Every kind lookup first checks the byte against the table size, so a value outside the
 * enum gives "unknown" or an empty key list instead of reading past the table.
 */
#include "platform/contracts/disk_cleanup.hpp"

#include <array>

namespace sorrelbay::platform {

namespace {

// One table row: the kind's log text and a view of its handler keys, which points into one of the
// static arrays below and so stays valid for the life of the program.
struct KindEntry {
    std::string_view log_name;
    std::span<const std::string_view> handler_keys;
};

constexpr std::array<std::string_view, 1> kInternetCacheKeys{"Internet Cache Files"};
constexpr std::array<std::string_view, 1> kDeliveryOptimizationKeys{"Delivery Optimization Files"};
constexpr std::array<std::string_view, 1> kDefenderKeys{"Windows Defender"};
constexpr std::array<std::string_view, 1> kUpdateCleanupKeys{"Update Cleanup"};
constexpr std::array<std::string_view, 1> kPreviousInstallationsKeys{"Previous Installations"};

// Rows must stay in the enum's numeric order, because lookups index by the kind's value: kind 3
// (DeliveryOptimization) reads row 3. The first two kinds have no handler keys and get an empty
// span.
constexpr std::array<KindEntry, kDiskCleanupKindCount> kKinds{{
    {"recycle_bin", {}},
    {"system_logs", {}},
    {"internet_cache", kInternetCacheKeys},
    {"delivery_optimization", kDeliveryOptimizationKeys},
    {"defender_cache", kDefenderKeys},
    {"update_cleanup", kUpdateCleanupKeys},
    {"previous_installations", kPreviousInstallationsKeys},
}};

}  // namespace

bool is_known_disk_cleanup_kind(DiskCleanupKind kind) noexcept {
    return static_cast<std::uint8_t>(kind) < kDiskCleanupKindCount;
}

std::string_view disk_cleanup_kind_log_name(DiskCleanupKind kind) noexcept {
    return is_known_disk_cleanup_kind(kind) ? kKinds[static_cast<std::size_t>(kind)].log_name : "unknown";
}

std::span<const std::string_view> disk_cleanup_handler_key_names(DiskCleanupKind kind) noexcept {
    if (!is_known_disk_cleanup_kind(kind)) return {};
    return kKinds[static_cast<std::size_t>(kind)].handler_keys;
}

// True for known kinds other than the two without handler keys: kind 2 (InternetCache) gives true,
// while kind 0 and any byte of 7 or more give false.
bool is_disk_cleanup_handler_kind(DiskCleanupKind kind) noexcept {
    return is_known_disk_cleanup_kind(kind) && kind != DiskCleanupKind::RecycleBin &&
           kind != DiskCleanupKind::SystemLogs;
}

std::string_view disk_cleanup_availability_name(DiskCleanupAvailability availability) noexcept {
    switch (availability) {
        case DiskCleanupAvailability::Ready: return "Ready";
        case DiskCleanupAvailability::NotApplicable: return "NotApplicable";
        case DiskCleanupAvailability::Limited: return "Limited";
        case DiskCleanupAvailability::ElevationRequired: return "ElevationRequired";
    }
    // Reached only for a byte outside the enumerators, which is reported as Limited.
    return "Limited";
}

std::string_view disk_cleanup_execution_status_name(DiskCleanupExecutionStatus status) noexcept {
    switch (status) {
        case DiskCleanupExecutionStatus::Completed: return "Completed";
        case DiskCleanupExecutionStatus::Partial: return "Partial";
        case DiskCleanupExecutionStatus::VerificationFailed: return "VerificationFailed";
        case DiskCleanupExecutionStatus::Failed: return "Failed";
        case DiskCleanupExecutionStatus::Cancelled: return "Cancelled";
    }
    // A byte outside the enumerators is reported as Failed.
    return "Failed";
}

}  // namespace sorrelbay::platform
