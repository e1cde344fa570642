/*
 * Gives typed read access to the details variant, where each alternative's index equals its
 * category. payload_if looks up the alternative at a category's index, and each accessor returns a
 * pointer into the given details, or null when another category is held. The file also maps an
 * outcome to the name used in log lines.
 */
#include "core/history/operation_record.hpp"

namespace sorrelbay::core::history {

namespace {
template <OperationCategory C>
const auto* payload_if(const OperationDetails& details) noexcept {
    // The returned pointer refers into details and stays valid only as long as that object and its
    // current alternative.
    return std::get_if<static_cast<std::size_t>(C)>(&details.payload);
}
}  // namespace

std::string_view operation_outcome_log_name(OperationOutcome outcome) noexcept {
    switch (outcome) {
        case OperationOutcome::Completed: return "completed";
        case OperationOutcome::CompletedWithWarnings: return "completed_with_warnings";
        case OperationOutcome::Cancelled: return "cancelled";
    }
    // Only a value outside the three enumerators reaches this fallback.
    return "completed";
}

OperationDetails make_deep_cleanup_details(DeepCleanupOperationDetails payload) {
    return make_operation_details<OperationCategory::DeepCleanup>(std::move(payload));
}

const FileCleanupOperationDetails* file_cleanup_payload(const OperationDetails& details) noexcept {
    // Both file categories hold the same record type, so the large-file index is tried first, then
    // the duplicate-file one. Callers needing to tell them apart must use category().
    if (const auto* large = payload_if<OperationCategory::LargeFileCleanup>(details)) return large;
    return payload_if<OperationCategory::DuplicateFileCleanup>(details);
}
const ApplicationUninstallOperationDetails* application_uninstall_payload(const OperationDetails& details) noexcept {
    return payload_if<OperationCategory::ApplicationUninstall>(details);
}
const StartupManagementOperationDetails* startup_management_payload(const OperationDetails& details) noexcept {
    return payload_if<OperationCategory::StartupManagement>(details);
}
const SystemOptimizationOperationDetails* system_optimization_payload(const OperationDetails& details) noexcept {
    return payload_if<OperationCategory::SystemOptimization>(details);
}
const PrivacyCleanupOperationDetails* privacy_cleanup_payload(const OperationDetails& details) noexcept {
    return payload_if<OperationCategory::PrivacyCleanup>(details);
}

}  // namespace sorrelbay::core::history
