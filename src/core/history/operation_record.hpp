#pragma once

// One finished operation in history.json. The file is shared with the desktop edition, so a record
// belongs to one of seven categories, six of which this command only reads, keeps and writes back.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/history/application_uninstall_details.hpp"
#include "core/history/deep_cleanup_details.hpp"
#include "core/history/file_cleanup_details.hpp"
#include "core/history/history_enum.hpp"
#include "core/history/privacy_cleanup_details.hpp"
#include "core/history/startup_management_details.hpp"
#include "core/history/system_optimization_details.hpp"

namespace sorrelbay::core::history {

enum class OperationCategory : std::uint8_t {
    DeepCleanup,
    LargeFileCleanup,
    DuplicateFileCleanup,
    ApplicationUninstall,
    StartupManagement,
    SystemOptimization,
    PrivacyCleanup,
};

enum class OperationOutcome : std::uint8_t { Completed, CompletedWithWarnings, Cancelled };

// The tagged payload. The alternative's index is its category, so the two file categories stay
// two alternatives although they carry the same record.
struct OperationDetails {
    using Payload = std::variant<DeepCleanupOperationDetails, FileCleanupOperationDetails, FileCleanupOperationDetails,
                                 ApplicationUninstallOperationDetails, StartupManagementOperationDetails,
                                 SystemOptimizationOperationDetails, PrivacyCleanupOperationDetails>;

    Payload payload;

    OperationCategory category() const noexcept { return static_cast<OperationCategory>(payload.index()); }

    bool operator==(const OperationDetails&) const = default;
};

// The payload type defaults to the category's, so a braced payload names its record by the category.
template <OperationCategory C,
          typename P = std::variant_alternative_t<static_cast<std::size_t>(C), OperationDetails::Payload>>
OperationDetails make_operation_details(P payload) {
    return OperationDetails{OperationDetails::Payload(std::in_place_index<static_cast<std::size_t>(C)>,
                                                      std::move(payload))};
}

OperationDetails make_deep_cleanup_details(DeepCleanupOperationDetails payload);

// The payload when the details hold that family, else null. The file accessor serves both file
// categories.
const FileCleanupOperationDetails* file_cleanup_payload(const OperationDetails& details) noexcept;
const ApplicationUninstallOperationDetails* application_uninstall_payload(const OperationDetails& details) noexcept;
const StartupManagementOperationDetails* startup_management_payload(const OperationDetails& details) noexcept;
const SystemOptimizationOperationDetails* system_optimization_payload(const OperationDetails& details) noexcept;
const PrivacyCleanupOperationDetails* privacy_cleanup_payload(const OperationDetails& details) noexcept;

inline constexpr std::uint32_t kOperationRecordSchemaVersion = 2;
inline constexpr std::uint32_t kHistoryDocumentSchemaVersion = 3;

struct OperationRecord {
    std::uint32_t schemaVersion = kOperationRecordSchemaVersion;
    std::string operationId;
    OperationCategory category = OperationCategory::DeepCleanup;
    std::uint64_t startedAtMs = 0;
    std::uint64_t finishedAtMs = 0;
    OperationOutcome outcome = OperationOutcome::Completed;
    bool dryRun = false;
    std::uint64_t selectedItemCount = 0;
    std::uint64_t affectedItemCount = 0;
    std::uint64_t expectedBytes = 0;
    std::optional<std::uint64_t> releasedBytes;
    bool releasedBytesIsEstimate = false;
    std::uint64_t failedItemCount = 0;
    OperationDetails details{};

    bool operator==(const OperationRecord&) const = default;
};

struct HistoryDocument {
    std::uint32_t schemaVersion = kHistoryDocumentSchemaVersion;
    std::vector<OperationRecord> records;  // newest first

    bool operator==(const HistoryDocument&) const = default;
};

template <>
struct HistoryEnum<OperationCategory> {
    static constexpr std::array<std::string_view, 7> names{
        "deepCleanup",       "largeFileCleanup",   "duplicateFileCleanup", "applicationUninstall",
        "startupManagement", "systemOptimization", "privacyCleanup"};
    static constexpr auto accepted = accepted_from_names(names);
};

template <>
struct HistoryEnum<OperationOutcome> {
    static constexpr std::array<std::string_view, 3> names{"completed", "completedWithWarnings", "cancelled"};
    static constexpr auto accepted = accepted_from_names(names);
};

// The outcome as log lines write it: "completed", "completed_with_warnings", "cancelled".
std::string_view operation_outcome_log_name(OperationOutcome outcome) noexcept;

}  // namespace sorrelbay::core::history
