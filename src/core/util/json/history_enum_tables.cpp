/*
 * Gives each enumeration found in history records a table of accepted JSON names, each paired with
 * an index, and exposes readers and matchers that forward to shared generic helpers with one of
 * those tables. The arrays in the anonymous namespace hold the rows, and the JsonEnumTable objects
 * below wrap them for other files. Most enumerations get both a string-form and a keyed-form
 * reader, some also get matchers over text or bytes, and every result is the index from the
 * matched row, wrapped in an optional for the last reader. Two names that share an index decode to
 * the same value.
 */
#include "core/util/json/history_enum_tables.hpp"

#include "core/util/json/json_values.hpp"

namespace sorrelbay::util::json {

namespace {

// Rows are kept in index order, 0 to 6. A reader returns the number in the row, not the row's
// position, so "systemOptimization" decodes to 5, and changing a number changes how existing
// records read.
constexpr JsonEnumName kOperationCategoryAccepted[] = {
    {"deepCleanup", 0},
    {"largeFileCleanup", 1},
    {"duplicateFileCleanup", 2},
    {"applicationUninstall", 3},
    {"startupManagement", 4},
    {"systemOptimization", 5},
    {"privacyCleanup", 6},
};

// Three outcomes, 0 to 2; "completedWithWarnings" reads as 1.
constexpr JsonEnumName kOperationOutcomeAccepted[] = {
    {"completed", 0},
    {"completedWithWarnings", 1},
    {"cancelled", 2},
};

// Has the same four names and indexes as the uninstall action status table below. The keyed reader
// named for history action status decodes through this table.
constexpr JsonEnumName kApplicationLeftoverActionStatusAccepted[] = {
    {"previewed", 0},
    {"completed", 1},
    {"cancelled", 2},
    {"failed", 3},
};

// Its rows match the leftover status table, but it is a separate array, and the string reader for
// uninstall actions goes through it.
constexpr JsonEnumName kApplicationUninstallActionStatusAccepted[] = {
    {"previewed", 0},
    {"completed", 1},
    {"cancelled", 2},
    {"failed", 3},
};

// The two deletion failure names share index 3, so a record holding either one decodes to the same
// value: five accepted names over four indexes, 0 to 3.
constexpr JsonEnumName kApplicationLeftoverActionReasonAccepted[] = {
    {"candidateChanged", 0},
    {"ownerReappeared", 1},
    {"applicationRunning", 2},
    {"moveToTrashFailed", 3},
    {"permanentDeleteFailed", 3},
};

// Three names, 0 to 2; "linuxPackage" reads as 2.
constexpr JsonEnumName kApplicationPlatformAccepted[] = {
    {"macosBundle", 0},
    {"windowsRegistry", 1},
    {"linuxPackage", 2},
};

// Five names, 0 to 4; "windowsScoop" reads as 2.
constexpr JsonEnumName kApplicationInstallerKindAccepted[] = {
    {"windowsMsi", 0},
    {"windowsAppx", 1},
    {"windowsScoop", 2},
    {"windowsChocolatey", 3},
    {"windowsRegistered", 4},
};

// Nine kinds, 0 to 8; "preferences" reads as 4.
constexpr JsonEnumName kApplicationUninstallComponentKindAccepted[] = {
    {"applicationBinary", 0},
    {"nativeInstaller", 1},
    {"cache", 2},
    {"applicationSupport", 3},
    {"preferences", 4},
    {"logs", 5},
    {"savedState", 6},
    {"sandboxContainer", 7},
    {"webData", 8},
};

// The two deletion failure names share index 9, so each later row reads as one below its
// zero-based position. For example, "recoveryRequired" is at position 11 but reads as 10, and the
// last row, "verificationFailed", reads as 14.
constexpr JsonEnumName kApplicationUninstallActionReasonAccepted[] = {
    {"applicationUnavailable", 0},
    {"applicationRunning", 1},
    {"processStateUnavailable", 2},
    {"catalogChanged", 3},
    {"componentUnavailable", 4},
    {"componentChanged", 5},
    {"unsupportedExecutor", 6},
    {"executionAborted", 7},
    {"externalUninstallerContinuing", 8},
    {"moveToTrashFailed", 9},
    {"permanentDeleteFailed", 9},
    {"recoveryRequired", 10},
    {"nativeInstallerFailed", 11},
    {"removalUnconfirmed", 12},
    {"nativeInstallerFailedAfterRemoval", 13},
    {"verificationFailed", 14},
};

// Only two statuses, 0 and 1.
constexpr JsonEnumName kFileCleanupItemStatusAccepted[] = {
    {"deleted", 0},
    {"failed", 1},
};

// Four states, 0 to 3; "removed" reads as 2 and "unknown" as 3.
constexpr JsonEnumName kStartupItemStateAccepted[] = {
    {"enabled", 0},
    {"disabled", 1},
    {"removed", 2},
    {"unknown", 3},
};

// Has the same rows as the system optimization status table. The keyed reader named for history
// change status uses this table.
constexpr JsonEnumName kStartupItemStatusAccepted[] = {
    {"changed", 0},
    {"unchanged", 1},
    {"failed", 2},
};

// Its rows match the startup item status table, but it is a separate array, read by the
// optimization item string reader.
constexpr JsonEnumName kSystemOptimizationItemStatusAccepted[] = {
    {"changed", 0},
    {"unchanged", 1},
    {"failed", 2},
};

// Six reasons, 0 to 5. The failure reason decoder and its optional form at the end of the file
// read through this table.
constexpr JsonEnumName kSystemOptimizationFailureReasonAccepted[] = {
    {"settingChanged", 0},
    {"permissionDenied", 1},
    {"unsupported", 2},
    {"verificationFailed", 3},
    {"platformFailure", 4},
    {"userCancelled", 5},
};

// Four statuses, 0 to 3. Besides cleared, unchanged and failed it has a "cancelled" row, at 3.
constexpr JsonEnumName kPrivacyCleanupItemStatusAccepted[] = {
    {"cleared", 0},
    {"unchanged", 1},
    {"failed", 2},
    {"cancelled", 3},
};

// Four ranges, 0 to 3, from "lastHour" at 0 to "allTime" at 3.
constexpr JsonEnumName kPrivacyCleanupTimeRangeAccepted[] = {
    {"lastHour", 0},
    {"today", 1},
    {"lastSevenDays", 2},
    {"allTime", 3},
};

// The largest table: 37 names at indexes 0 to 36, well inside the uint8_t the readers return. For
// example, "savedPasswords" reads as 11.
constexpr JsonEnumName kPrivacyCleanupItemKindAccepted[] = {
    {"browsingHistory", 0},
    {"downloadHistory", 1},
    {"cookies", 2},
    {"siteStorage", 3},
    {"sitePermissions", 4},
    {"sessions", 5},
    {"browserCache", 6},
    {"searchHistory", 7},
    {"websiteIcons", 8},
    {"frequentlyVisitedSites", 9},
    {"addressBarShortcuts", 10},
    {"savedPasswords", 11},
    {"autofillData", 12},
    {"currentClipboard", 13},
    {"clipboardHistory", 14},
    {"recentItems", 15},
    {"recentApplications", 16},
    {"applicationUsageHistory", 17},
    {"networkConnectionHistory", 18},
    {"folderViewHistory", 19},
    {"printerHistory", 20},
    {"shellHistory", 21},
    {"jumpLists", 22},
    {"runDialogHistory", 23},
    {"fileDialogHistory", 24},
    {"systemSearchHistory", 25},
    {"explorerPathHistory", 26},
    {"applicationCache", 27},
    {"applicationLogs", 28},
    {"applicationSessions", 29},
    {"editorLocalHistory", 30},
    {"recentDocuments", 31},
    {"recentProjects", 32},
    {"recentConnections", 33},
    {"playbackHistory", 34},
    {"recentPaths", 35},
    {"recentSearches", 36},
};

// Three kinds, 0 to 2; "optimize" reads as 2.
constexpr JsonEnumName kCleanupActionKindAccepted[] = {
    {"delete", 0},
    {"command", 1},
    {"optimize", 2},
};

// Five statuses, 0 to 4; "partial" reads as 3.
constexpr JsonEnumName kCleanupActionStatusAccepted[] = {
    {"blocked", 0},
    {"previewed", 1},
    {"completed", 2},
    {"partial", 3},
    {"failed", 4},
};

// Eight codes, 0 to 7; "cleanerUnavailable" reads as 7.
constexpr JsonEnumName kCleanupReasonCodeAccepted[] = {
    {"cancelled", 0},
    {"runningProcesses", 1},
    {"itemsSkipped", 2},
    {"requiredToolUnavailable", 3},
    {"preflightFailed", 4},
    {"executionFailed", 5},
    {"verificationFailed", 6},
    {"cleanerUnavailable", 7},
};

}  // namespace


// The header included at the top declares these extern, so each one has external linkage and is
// the single definition that other files refer to. Each wraps one array above, and those arrays
// have static storage, so they outlive every use.
const JsonEnumTable kOperationCategoryNames{kOperationCategoryAccepted};
const JsonEnumTable kOperationOutcomeNames{kOperationOutcomeAccepted};
const JsonEnumTable kApplicationLeftoverActionStatusNames{kApplicationLeftoverActionStatusAccepted};
const JsonEnumTable kApplicationUninstallActionStatusNames{kApplicationUninstallActionStatusAccepted};
const JsonEnumTable kApplicationLeftoverActionReasonNames{kApplicationLeftoverActionReasonAccepted};
const JsonEnumTable kApplicationPlatformNames{kApplicationPlatformAccepted};
const JsonEnumTable kApplicationInstallerKindNames{kApplicationInstallerKindAccepted};
const JsonEnumTable kApplicationUninstallComponentKindNames{kApplicationUninstallComponentKindAccepted};
const JsonEnumTable kApplicationUninstallActionReasonNames{kApplicationUninstallActionReasonAccepted};
const JsonEnumTable kFileCleanupItemStatusNames{kFileCleanupItemStatusAccepted};
const JsonEnumTable kStartupItemStateNames{kStartupItemStateAccepted};
const JsonEnumTable kStartupItemStatusNames{kStartupItemStatusAccepted};
const JsonEnumTable kSystemOptimizationItemStatusNames{kSystemOptimizationItemStatusAccepted};
const JsonEnumTable kSystemOptimizationFailureReasonNames{kSystemOptimizationFailureReasonAccepted};
const JsonEnumTable kPrivacyCleanupItemStatusNames{kPrivacyCleanupItemStatusAccepted};
const JsonEnumTable kPrivacyCleanupTimeRangeNames{kPrivacyCleanupTimeRangeAccepted};
const JsonEnumTable kPrivacyCleanupItemKindNames{kPrivacyCleanupItemKindAccepted};
const JsonEnumTable kCleanupActionKindNames{kCleanupActionKindAccepted};
const JsonEnumTable kCleanupActionStatusNames{kCleanupActionStatusAccepted};
const JsonEnumTable kCleanupReasonCodeNames{kCleanupReasonCodeAccepted};

// Each string-variant reader passes its table to read_json_enum_string_variant and returns that
// helper's result unchanged.
JsonResult<std::uint8_t> read_operation_category_string_variant(JsonReader& reader) {
    return read_json_enum_string_variant(reader, kOperationCategoryNames);
}

// The keyed readers do the same through read_json_enum_keyed_variant. Within one enumeration the
// two forms differ only in the helper, so they share a table.
JsonResult<std::uint8_t> read_operation_category_keyed_variant(JsonReader& reader) {
    return read_json_enum_keyed_variant(reader, kOperationCategoryNames);
}

JsonResult<std::uint8_t> read_operation_outcome_string_variant(JsonReader& reader) {
    return read_json_enum_string_variant(reader, kOperationOutcomeNames);
}

JsonResult<std::uint8_t> read_operation_outcome_keyed_variant(JsonReader& reader) {
    return read_json_enum_keyed_variant(reader, kOperationOutcomeNames);
}

JsonResult<std::uint8_t> read_leftover_action_status_string_variant(JsonReader& reader) {
    return read_json_enum_string_variant(reader, kApplicationLeftoverActionStatusNames);
}

// Reads through the leftover status table. The uninstall status rows are the same, so "failed"
// comes back as 3 whichever kind of action the record holds.
JsonResult<std::uint8_t> read_history_action_status_keyed_variant(JsonReader& reader) {
    return read_json_enum_keyed_variant(reader, kApplicationLeftoverActionStatusNames);
}

JsonResult<std::uint8_t> read_uninstall_action_status_string_variant(JsonReader& reader) {
    return read_json_enum_string_variant(reader, kApplicationUninstallActionStatusNames);
}

// Either deletion failure name comes back as 3 here.
JsonResult<std::uint8_t> read_leftover_action_reason_string_variant(JsonReader& reader) {
    return read_json_enum_string_variant(reader, kApplicationLeftoverActionReasonNames);
}

JsonResult<std::uint8_t> read_leftover_action_reason_keyed_variant(JsonReader& reader) {
    return read_json_enum_keyed_variant(reader, kApplicationLeftoverActionReasonNames);
}

JsonResult<std::uint8_t> read_application_platform_string_variant(JsonReader& reader) {
    return read_json_enum_string_variant(reader, kApplicationPlatformNames);
}

JsonResult<std::uint8_t> read_application_platform_keyed_variant(JsonReader& reader) {
    return read_json_enum_keyed_variant(reader, kApplicationPlatformNames);
}

JsonResult<std::uint8_t> read_installer_kind_string_variant(JsonReader& reader) {
    return read_json_enum_string_variant(reader, kApplicationInstallerKindNames);
}

JsonResult<std::uint8_t> read_installer_kind_keyed_variant(JsonReader& reader) {
    return read_json_enum_keyed_variant(reader, kApplicationInstallerKindNames);
}

JsonResult<std::uint8_t> read_uninstall_component_kind_string_variant(JsonReader& reader) {
    return read_json_enum_string_variant(reader, kApplicationUninstallComponentKindNames);
}

JsonResult<std::uint8_t> read_uninstall_component_kind_keyed_variant(JsonReader& reader) {
    return read_json_enum_keyed_variant(reader, kApplicationUninstallComponentKindNames);
}

// Either deletion failure name comes back as 9, and "verificationFailed" as 14.
JsonResult<std::uint8_t> read_uninstall_action_reason_string_variant(JsonReader& reader) {
    return read_json_enum_string_variant(reader, kApplicationUninstallActionReasonNames);
}

JsonResult<std::uint8_t> read_uninstall_action_reason_keyed_variant(JsonReader& reader) {
    return read_json_enum_keyed_variant(reader, kApplicationUninstallActionReasonNames);
}

JsonResult<std::uint8_t> read_file_cleanup_item_status_string_variant(JsonReader& reader) {
    return read_json_enum_string_variant(reader, kFileCleanupItemStatusNames);
}

JsonResult<std::uint8_t> read_file_cleanup_item_status_keyed_variant(JsonReader& reader) {
    return read_json_enum_keyed_variant(reader, kFileCleanupItemStatusNames);
}

JsonResult<std::uint8_t> read_startup_item_state_string_variant(JsonReader& reader) {
    return read_json_enum_string_variant(reader, kStartupItemStateNames);
}

JsonResult<std::uint8_t> read_startup_item_state_keyed_variant(JsonReader& reader) {
    return read_json_enum_keyed_variant(reader, kStartupItemStateNames);
}

JsonResult<std::uint8_t> read_startup_item_status_string_variant(JsonReader& reader) {
    return read_json_enum_string_variant(reader, kStartupItemStatusNames);
}

// Reads through the startup item status table. The system optimization status rows match it, so
// "unchanged" gives 1 for either.
JsonResult<std::uint8_t> read_history_change_status_keyed_variant(JsonReader& reader) {
    return read_json_enum_keyed_variant(reader, kStartupItemStatusNames);
}

JsonResult<std::uint8_t> read_optimization_item_status_string_variant(JsonReader& reader) {
    return read_json_enum_string_variant(reader, kSystemOptimizationItemStatusNames);
}

JsonResult<std::uint8_t> read_optimization_failure_reason_string_variant(JsonReader& reader) {
    return read_json_enum_string_variant(reader, kSystemOptimizationFailureReasonNames);
}

JsonResult<std::uint8_t> read_optimization_failure_reason_keyed_variant(JsonReader& reader) {
    return read_json_enum_keyed_variant(reader, kSystemOptimizationFailureReasonNames);
}

JsonResult<std::uint8_t> read_privacy_item_status_string_variant(JsonReader& reader) {
    return read_json_enum_string_variant(reader, kPrivacyCleanupItemStatusNames);
}

JsonResult<std::uint8_t> read_privacy_item_status_keyed_variant(JsonReader& reader) {
    return read_json_enum_keyed_variant(reader, kPrivacyCleanupItemStatusNames);
}

JsonResult<std::uint8_t> read_privacy_time_range_string_variant(JsonReader& reader) {
    return read_json_enum_string_variant(reader, kPrivacyCleanupTimeRangeNames);
}

JsonResult<std::uint8_t> read_privacy_time_range_keyed_variant(JsonReader& reader) {
    return read_json_enum_keyed_variant(reader, kPrivacyCleanupTimeRangeNames);
}

JsonResult<std::uint8_t> read_privacy_item_kind_string_variant(JsonReader& reader) {
    return read_json_enum_string_variant(reader, kPrivacyCleanupItemKindNames);
}

JsonResult<std::uint8_t> read_privacy_item_kind_keyed_variant(JsonReader& reader) {
    return read_json_enum_keyed_variant(reader, kPrivacyCleanupItemKindNames);
}

JsonResult<std::uint8_t> read_cleanup_action_kind_string_variant(JsonReader& reader) {
    return read_json_enum_string_variant(reader, kCleanupActionKindNames);
}

JsonResult<std::uint8_t> read_cleanup_action_kind_keyed_variant(JsonReader& reader) {
    return read_json_enum_keyed_variant(reader, kCleanupActionKindNames);
}

JsonResult<std::uint8_t> read_cleanup_action_status_string_variant(JsonReader& reader) {
    return read_json_enum_string_variant(reader, kCleanupActionStatusNames);
}

JsonResult<std::uint8_t> read_cleanup_action_status_keyed_variant(JsonReader& reader) {
    return read_json_enum_keyed_variant(reader, kCleanupActionStatusNames);
}

JsonResult<std::uint8_t> read_cleanup_reason_code_string_variant(JsonReader& reader) {
    return read_json_enum_string_variant(reader, kCleanupReasonCodeNames);
}

JsonResult<std::uint8_t> read_cleanup_reason_code_keyed_variant(JsonReader& reader) {
    return read_json_enum_keyed_variant(reader, kCleanupReasonCodeNames);
}

// Uses the same helper and table as read_operation_category_string_variant, so both return the
// same result for the same input.
JsonResult<std::uint8_t> decode_operation_category_identifier_json(JsonReader& reader) {
    return read_json_enum_string_variant(reader, kOperationCategoryNames);
}

// Each matcher hands its table and the caller's text to match_json_enum_name without any
// JsonReader, so it works on a name that has already been taken out of the JSON.
JsonResult<std::uint8_t> match_operation_category_name(std::string_view text) {
    return match_json_enum_name(kOperationCategoryNames, text);
}
JsonResult<std::uint8_t> match_history_action_status_name(std::string_view text) {
    return match_json_enum_name(kApplicationLeftoverActionStatusNames, text);
}
JsonResult<std::uint8_t> match_leftover_action_reason_name(std::string_view text) {
    return match_json_enum_name(kApplicationLeftoverActionReasonNames, text);
}
JsonResult<std::uint8_t> match_installer_kind_name(std::string_view text) {
    return match_json_enum_name(kApplicationInstallerKindNames, text);
}
JsonResult<std::uint8_t> match_uninstall_component_kind_name(std::string_view text) {
    return match_json_enum_name(kApplicationUninstallComponentKindNames, text);
}
JsonResult<std::uint8_t> match_uninstall_action_reason_name(std::string_view text) {
    return match_json_enum_name(kApplicationUninstallActionReasonNames, text);
}
JsonResult<std::uint8_t> match_startup_item_state_name(std::string_view text) {
    return match_json_enum_name(kStartupItemStateNames, text);
}
JsonResult<std::uint8_t> match_privacy_item_status_name(std::string_view text) {
    return match_json_enum_name(kPrivacyCleanupItemStatusNames, text);
}
JsonResult<std::uint8_t> match_optimization_failure_reason_name(std::string_view text) {
    return match_json_enum_name(kSystemOptimizationFailureReasonNames, text);
}
// The bytes variants go to match_json_enum_name_bytes with the same table as the text matcher just
// above them.
JsonResult<std::uint8_t> match_optimization_failure_reason_name_bytes(std::string_view bytes) {
    return match_json_enum_name_bytes(kSystemOptimizationFailureReasonNames, bytes);
}
JsonResult<std::uint8_t> match_privacy_time_range_name(std::string_view text) {
    return match_json_enum_name(kPrivacyCleanupTimeRangeNames, text);
}
JsonResult<std::uint8_t> match_privacy_time_range_name_bytes(std::string_view bytes) {
    return match_json_enum_name_bytes(kPrivacyCleanupTimeRangeNames, bytes);
}
JsonResult<std::uint8_t> match_privacy_item_kind_name(std::string_view text) {
    return match_json_enum_name(kPrivacyCleanupItemKindNames, text);
}
JsonResult<std::uint8_t> match_privacy_item_kind_name_bytes(std::string_view bytes) {
    return match_json_enum_name_bytes(kPrivacyCleanupItemKindNames, bytes);
}

// Goes through decode_json_enum rather than the string-variant helper, with the failure reason
// table.
JsonResult<std::uint8_t> decode_optimization_failure_reason_json(JsonReader& reader) {
    return decode_json_enum(reader, kSystemOptimizationFailureReasonNames);
}

// Passes the decoder above as a function to read_json_optional, which returns its index inside an
// optional.
JsonResult<std::optional<std::uint8_t>> read_optional_optimization_failure_reason_json(JsonReader& reader) {
    return read_json_optional(reader, decode_optimization_failure_reason_json);
}

}  // namespace sorrelbay::util::json
