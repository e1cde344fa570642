// The name matchers that other modules call by name; each is the generic match over its table.

#include "core/history/operation_record.hpp"

namespace sorrelbay::core::history {

// A fixed, non-template entry point: the return type picks the enumeration and thus the
// HistoryEnum table whose accepted names are tried.
util::json::JsonResult<OperationCategory> match_operation_category_name(std::string_view text) {
    return match_history_enum_name<OperationCategory>(text);
}

util::json::JsonResult<ApplicationActionStatus> match_history_action_status_name(std::string_view text) {
    return match_history_enum_name<ApplicationActionStatus>(text);
}

// Leftover and uninstall reasons are separate enumerations with separate tables, so a name valid
// for one may be refused by the other.
util::json::JsonResult<ApplicationLeftoverReason> match_leftover_action_reason_name(std::string_view text) {
    return match_history_enum_name<ApplicationLeftoverReason>(text);
}

util::json::JsonResult<InstallerKind> match_installer_kind_name(std::string_view text) {
    return match_history_enum_name<InstallerKind>(text);
}

util::json::JsonResult<UninstallComponentKind> match_uninstall_component_kind_name(std::string_view text) {
    return match_history_enum_name<UninstallComponentKind>(text);
}

util::json::JsonResult<ApplicationUninstallReason> match_uninstall_action_reason_name(std::string_view text) {
    return match_history_enum_name<ApplicationUninstallReason>(text);
}

util::json::JsonResult<StartupItemState> match_startup_item_state_name(std::string_view text) {
    return match_history_enum_name<StartupItemState>(text);
}

util::json::JsonResult<OptimizationFailureReason> match_optimization_failure_reason_name(std::string_view text) {
    return match_history_enum_name<OptimizationFailureReason>(text);
}

util::json::JsonResult<PrivacyTimeRange> match_privacy_time_range_name(std::string_view text) {
    return match_history_enum_name<PrivacyTimeRange>(text);
}

util::json::JsonResult<PrivacyItemKind> match_privacy_item_kind_name(std::string_view text) {
    return match_history_enum_name<PrivacyItemKind>(text);
}

// PrivacyItemStatus, not PrivacyItemKind: the kind and the status of a privacy item each have
// their own matcher.
util::json::JsonResult<PrivacyItemStatus> match_privacy_item_status_name(std::string_view text) {
    return match_history_enum_name<PrivacyItemStatus>(text);
}

}  // namespace sorrelbay::core::history
