#pragma once

// How a record of each category must agree with its payload. The history store runs its general
// checks first (schema version, payload alternative against the category, estimate without a
// measured size) and then the one of the record's category; each returns the message of the first
// broken rule, or nothing.

#include <optional>
#include <string_view>

#include "core/history/operation_record.hpp"

namespace sorrelbay::core::history {

inline constexpr std::string_view kFileCleanupItemLimitMessage = "file cleanup history exceeds the detail item limit";
inline constexpr std::string_view kFileCleanupCountsMessage = "file cleanup history item counts are inconsistent";
inline constexpr std::string_view kApplicationUninstallInconsistentMessage =
    "application uninstall history batch is inconsistent";
inline constexpr std::string_view kStartupManagementInconsistentMessage = "startup management history is inconsistent";
inline constexpr std::string_view kSystemOptimizationInconsistentMessage =
    "system optimization history is inconsistent";
inline constexpr std::string_view kPrivacyCleanupInconsistentMessage = "privacy cleanup history is inconsistent";

// largeFileCleanup and duplicateFileCleanup: at most 200 listed items, then listed + omitted
// (saturating) equals the selected count.
std::optional<std::string_view> check_file_cleanup_consistency(const OperationRecord& record,
                                                               const FileCleanupOperationDetails& details);

// A non-empty batch of selectedItemCount applications with pairwise distinct applicationId bytes.
std::optional<std::string_view> check_application_uninstall_consistency(
    const OperationRecord& record, const ApplicationUninstallOperationDetails& details);

// selectedItemCount items with distinct itemId bytes; no bytes expected or released.
std::optional<std::string_view> check_startup_management_consistency(const OperationRecord& record,
                                                                     const StartupManagementOperationDetails& details);

// selectedItemCount items with distinct settingId bytes; no bytes expected or released.
std::optional<std::string_view> check_system_optimization_consistency(
    const OperationRecord& record, const SystemOptimizationOperationDetails& details);

// selectedItemCount items (sourceId may repeat), a non-empty planId; no bytes expected or released.
std::optional<std::string_view> check_privacy_cleanup_consistency(const OperationRecord& record,
                                                                  const PrivacyCleanupOperationDetails& details);

}  // namespace sorrelbay::core::history
