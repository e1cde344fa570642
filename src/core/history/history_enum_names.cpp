// The name matchers that other modules call by name; each is the generic match over its table.

#include "core/history/operation_record.hpp"

namespace sorrelbay::core::history {

Result<OperationCategory, std::string> match_operation_category_name(std::string_view text) {
    return match_history_enum_name<OperationCategory>(text);
}

Result<ApplicationActionStatus, std::string> match_history_action_status_name(std::string_view text) {
    return match_history_enum_name<ApplicationActionStatus>(text);
}

Result<ApplicationLeftoverReason, std::string> match_leftover_action_reason_name(std::string_view text) {
    return match_history_enum_name<ApplicationLeftoverReason>(text);
}

Result<InstallerKind, std::string> match_installer_kind_name(std::string_view text) {
    return match_history_enum_name<InstallerKind>(text);
}

Result<UninstallComponentKind, std::string> match_uninstall_component_kind_name(std::string_view text) {
    return match_history_enum_name<UninstallComponentKind>(text);
}

Result<ApplicationUninstallReason, std::string> match_uninstall_action_reason_name(std::string_view text) {
    return match_history_enum_name<ApplicationUninstallReason>(text);
}

Result<StartupItemState, std::string> match_startup_item_state_name(std::string_view text) {
    return match_history_enum_name<StartupItemState>(text);
}

Result<OptimizationFailureReason, std::string> match_optimization_failure_reason_name(std::string_view text) {
    return match_history_enum_name<OptimizationFailureReason>(text);
}

Result<PrivacyTimeRange, std::string> match_privacy_time_range_name(std::string_view text) {
    return match_history_enum_name<PrivacyTimeRange>(text);
}

Result<PrivacyItemKind, std::string> match_privacy_item_kind_name(std::string_view text) {
    return match_history_enum_name<PrivacyItemKind>(text);
}

Result<PrivacyItemStatus, std::string> match_privacy_item_status_name(std::string_view text) {
    return match_history_enum_name<PrivacyItemStatus>(text);
}

}  // namespace sorrelbay::core::history
