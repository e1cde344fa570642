/*
 * Decides whether one OperationRecord may stay in the history. The general rules run in a fixed
 * order: schema version, payload alternative against category, estimate against measured bytes.
 * Only then is the category's own consistency check run, chosen by the payload alternative the
 * record holds. The first failure becomes a CoreError of the history failure class carrying that
 * rule's message.
 */
#include "core/history/record_check.hpp"

#include "core/history/record_consistency.hpp"

namespace sorrelbay::core::history {

namespace {

// Tries each payload accessor in turn; the first non-null one picks the category's check, whose
// message, if any, comes back unchanged.
std::optional<std::string_view> family_check(const OperationRecord& record) {
    const OperationDetails& d = record.details;
    if (const auto* p = file_cleanup_payload(d)) return check_file_cleanup_consistency(record, *p);
    if (const auto* p = application_uninstall_payload(d)) return check_application_uninstall_consistency(record, *p);
    if (const auto* p = startup_management_payload(d)) return check_startup_management_consistency(record, *p);
    if (const auto* p = system_optimization_payload(d)) return check_system_optimization_consistency(record, *p);
    if (const auto* p = privacy_cleanup_payload(d)) return check_privacy_cleanup_consistency(record, *p);
    return std::nullopt;  // deepCleanup: nothing further
}

}  // namespace

CoreError history_store_error(std::string message) {
    return CoreError(std::move(message), CoreErrorCode::HistoryFailure);
}

CoreResult<void> validate_history_record(const OperationRecord& record) {
    if (record.schemaVersion != kOperationRecordSchemaVersion) {
        return Unexpected(history_store_error(std::string(kUnsupportedRecordMessage)));
    }
    // This has to come before family_check, so the check family_check picks is the one of the
    // record's own category.
    if (record.details.category() != record.category) {
        return Unexpected(history_store_error(std::string(kInconsistentMetadataMessage)));
    }
    if (record.releasedBytesIsEstimate && record.releasedBytes.has_value()) {
        return Unexpected(history_store_error(std::string(kEstimateWithMeasuredBytesMessage)));
    }
    // The message view is copied into a std::string because the error owns its text.
    if (const auto broken = family_check(record)) return Unexpected(history_store_error(std::string(*broken)));
    return {};
}

}  // namespace sorrelbay::core::history
