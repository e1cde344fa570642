/*
 * Declares the serialisers that produce the bytes of history.json from a HistoryDocument.
 * serialize_history_document is the only one that returns the text. Every other writer takes the
 * same PrettyJsonWriter by reference and writes into it, so writers called one inside another add
 * to a single output. Each of those reports through HistoryWriteResult, and the three field
 * writers at the end take the JSON key along with the enumeration value.
 */
#pragma once

// The bytes of history.json: the document and a writer for every record family, members in their
// declaration order, in the layout of the pretty writer. The document ends with its closing "}"
// (no line feed, no byte-order mark).

#include <string>

#include "core/history/operation_record.hpp"
#include "core/history/pretty_json_writer.hpp"

namespace sorrelbay::core::history {

// On failure, save_history_records turns this error's text into a store error and writes nothing
// to disk.
Result<std::string, HistoryWriteError> serialize_history_document(const HistoryDocument& document);

HistoryWriteResult serialize_operation_record(PrettyJsonWriter& writer, const OperationRecord& record);
// {type, payload}, type first.
HistoryWriteResult serialize_operation_details(PrettyJsonWriter& writer, const OperationDetails& details);

// append_history_record accepts new records only from the deep-cleanup family. The writers for the
// other families still serve records loaded from the file, which save_history_records writes back
// whole.
HistoryWriteResult serialize_deep_cleanup_details(PrettyJsonWriter& writer, const DeepCleanupOperationDetails& d);
HistoryWriteResult serialize_cleanup_operation_details(PrettyJsonWriter& writer, const CleanupOperationDetails& d);
HistoryWriteResult serialize_cleanup_action_result(PrettyJsonWriter& writer, const CleanupActionResult& r);
HistoryWriteResult serialize_leftover_operation_details(PrettyJsonWriter& writer,
                                                        const ApplicationLeftoverOperationDetails& d);
HistoryWriteResult serialize_leftover_action_result(PrettyJsonWriter& writer, const ApplicationLeftoverActionResult& r);
HistoryWriteResult serialize_file_cleanup_details(PrettyJsonWriter& writer, const FileCleanupOperationDetails& d);
HistoryWriteResult serialize_file_cleanup_history_item(PrettyJsonWriter& writer, const FileCleanupHistoryItem& item);
HistoryWriteResult serialize_application_uninstall_details(PrettyJsonWriter& writer,
                                                           const ApplicationUninstallOperationDetails& d);
HistoryWriteResult serialize_uninstall_application_details(PrettyJsonWriter& writer,
                                                           const ApplicationUninstallApplicationDetails& d);
HistoryWriteResult serialize_uninstall_action_result(PrettyJsonWriter& writer,
                                                     const ApplicationUninstallActionResult& r);
HistoryWriteResult serialize_startup_management_details(PrettyJsonWriter& writer,
                                                        const StartupManagementOperationDetails& d);
HistoryWriteResult serialize_startup_history_item(PrettyJsonWriter& writer, const StartupHistoryItem& item);
HistoryWriteResult serialize_system_optimization_details(PrettyJsonWriter& writer,
                                                         const SystemOptimizationOperationDetails& d);
HistoryWriteResult serialize_system_optimization_history_item(PrettyJsonWriter& writer,
                                                              const SystemOptimizationHistoryItem& item);
HistoryWriteResult serialize_privacy_cleanup_details(PrettyJsonWriter& writer,
                                                     const PrivacyCleanupOperationDetails& d);
HistoryWriteResult serialize_privacy_cleanup_history_item(PrettyJsonWriter& writer,
                                                          const PrivacyCleanupHistoryItem& item);

// The enumeration writer that another writer calls by name.
void serialize_privacy_item_kind(PrivacyItemKind value, PrettyJsonWriter& writer);

// The field writers write a key together with the enumeration's value, so callers do not write the
// key themselves.
HistoryWriteResult serialize_cleanup_action_kind_field(PrettyJsonWriter& writer, std::string_view key,
                                                       CleanupActionKind value);
HistoryWriteResult serialize_cleanup_action_status_field(PrettyJsonWriter& writer, std::string_view key,
                                                         CleanupActionStatus value);
// Takes an optional, so an absent reason code is passed as it is; the other two field writers
// always receive a value.
HistoryWriteResult serialize_cleanup_reason_code_field(PrettyJsonWriter& writer, std::string_view key,
                                                       std::optional<CleanupReasonCode> value);

}  // namespace sorrelbay::core::history
