/*
 * Writes history records as pretty-printed JSON, mirroring what the decoders read. Every record
 * becomes an object through RecordWriter, which opens the object, runs member writers in chained
 * order while no error has occurred, and closes the object only on success. Nested details and
 * lists are passed to the per-type serialize_* functions. serialize_operation_details picks the
 * payload writer by overload on the type held in its variant. serialize_history_document drives
 * the whole tree through one PrettyJsonWriter and returns its text or the first write error.
 */
#include "core/history/history_file_writing.hpp"

namespace sorrelbay::core::history {

namespace {

// Members are written one after another; the first failure ends the record.
class RecordWriter {
public:
    // The object is opened at construction, before any member, so every chain starts with a brace
    // in the writer's text.
    explicit RecordWriter(PrettyJsonWriter& writer) : writer_(writer) { writer_.begin_object(); }

    template <typename Write>
    RecordWriter& member(Write&& write) {
        // After the first failure, later writers are not called at all, so nothing more is written
        // and that first error is what finish returns.
        if (result_) result_ = write(writer_);
        return *this;
    }

    HistoryWriteResult finish() {
        // The closing brace is written only on success; a failed record leaves its object open,
        // and serialize_history_document then returns the error instead of the text.
        if (result_) writer_.end_object();
        // result_ is moved out, so the RecordWriter is spent after finish.
        return std::move(result_);
    }

private:
    PrettyJsonWriter& writer_;
    // A default-constructed result counts as success, which the HistoryWriteResult{} of the
    // privacy kind member relies on.
    HistoryWriteResult result_;
};

// Each use wraps one expression into a member writer, with the writer named w and locals captured
// by reference. The expression must yield a HistoryWriteResult, and an expression holding commas
// needs its own parentheses.
#define SB_MEMBER(call) member([&](PrettyJsonWriter& w) { return call; })

}  // namespace

// Writes only the value, with no key and no result; the caller opens the member first, as the
// privacy item writer does.
void serialize_privacy_item_kind(PrivacyItemKind value, PrettyJsonWriter& writer) {
    write_history_enum_value(writer, value);
}

// Named wrappers fixing the enumeration type; the key is supplied by the caller.
HistoryWriteResult serialize_cleanup_action_kind_field(PrettyJsonWriter& writer, std::string_view key,
                                                       CleanupActionKind value) {
    return serialize_enum_json_field(writer, key, value);
}

HistoryWriteResult serialize_cleanup_action_status_field(PrettyJsonWriter& writer, std::string_view key,
                                                         CleanupActionStatus value) {
    return serialize_enum_json_field(writer, key, value);
}

HistoryWriteResult serialize_cleanup_reason_code_field(PrettyJsonWriter& writer, std::string_view key,
                                                       std::optional<CleanupReasonCode> value) {
    return serialize_optional_enum_json_field(writer, key, value);
}

// JSON keys are camelCase while CleanupActionResult's members are snake_case; the mapping lives
// only in these literals, and the key order here is the order in the file.
HistoryWriteResult serialize_cleanup_action_result(PrettyJsonWriter& writer, const CleanupActionResult& r) {
    return RecordWriter(writer)
        .SB_MEMBER(serialize_string_json_field(w, "ruleId", r.rule_id))
        .SB_MEMBER(serialize_cleanup_action_kind_field(w, "actionKind", r.action_kind))
        .SB_MEMBER(serialize_cleanup_action_status_field(w, "status", r.status))
        .SB_MEMBER(serialize_cleanup_reason_code_field(w, "reasonCode", r.reason_code))
        .SB_MEMBER(serialize_u64_json_field(w, "bytesExpected", r.bytes_expected))
        .SB_MEMBER(serialize_u64_json_field(w, "releasedBytes", r.released_bytes))
        .SB_MEMBER(serialize_u64_json_field(w, "affectedItemCount", r.affected_item_count))
        .SB_MEMBER(serialize_u64_json_field(w, "failedItemCount", r.failed_item_count))
        .SB_MEMBER(serialize_string_list_json_field(w, "runningProcesses", r.running_processes))
        .finish();
}

// Selected rule ids and the per-action results are separate lists; nothing here ties their lengths
// together.
HistoryWriteResult serialize_cleanup_operation_details(PrettyJsonWriter& writer, const CleanupOperationDetails& d) {
    return RecordWriter(writer)
        .SB_MEMBER(serialize_string_list_json_field(w, "selectedRuleIds", d.selectedRuleIds))
        .SB_MEMBER(serialize_u64_json_field(w, "expectedBytes", d.expectedBytes))
        .SB_MEMBER(serialize_object_list_json_field(w, "actions", d.actions, serialize_cleanup_action_result))
        .finish();
}

HistoryWriteResult serialize_leftover_action_result(PrettyJsonWriter& writer,
                                                    const ApplicationLeftoverActionResult& r) {
    return RecordWriter(writer)
        .SB_MEMBER(serialize_string_json_field(w, "candidateId", r.candidateId))
        .SB_MEMBER(serialize_string_json_field(w, "applicationIdentifier", r.applicationIdentifier))
        .SB_MEMBER(serialize_string_json_field(w, "applicationName", r.applicationName))
        .SB_MEMBER(serialize_enum_json_field(w, "status", r.status))
        .SB_MEMBER(serialize_optional_enum_json_field(w, "reason", r.reason))
        .SB_MEMBER(serialize_u64_json_field(w, "expectedBytes", r.expectedBytes))
        .SB_MEMBER(serialize_u64_json_field(w, "releasedBytes", r.releasedBytes))
        .finish();
}

HistoryWriteResult serialize_leftover_operation_details(PrettyJsonWriter& writer,
                                                        const ApplicationLeftoverOperationDetails& d) {
    return RecordWriter(writer)
        .SB_MEMBER(serialize_string_list_json_field(w, "candidateIds", d.candidateIds))
        .SB_MEMBER(serialize_u64_json_field(w, "expectedBytes", d.expectedBytes))
        .SB_MEMBER(serialize_object_list_json_field(w, "actions", d.actions, serialize_leftover_action_result))
        .finish();
}

// Both parts are optional; how an absent one appears is left to
// serialize_optional_object_json_field.
HistoryWriteResult serialize_deep_cleanup_details(PrettyJsonWriter& writer, const DeepCleanupOperationDetails& d) {
    return RecordWriter(writer)
        .SB_MEMBER(serialize_optional_object_json_field(w, "cleanup", d.cleanup, serialize_cleanup_operation_details))
        .SB_MEMBER(serialize_optional_object_json_field(w, "applicationLeftovers", d.applicationLeftovers,
                                                        serialize_leftover_operation_details))
        .finish();
}

// The status is written by its HistoryEnum name, deleted or failed.
HistoryWriteResult serialize_file_cleanup_history_item(PrettyJsonWriter& writer, const FileCleanupHistoryItem& item) {
    return RecordWriter(writer)
        .SB_MEMBER(serialize_string_json_field(w, "path", item.path))
        .SB_MEMBER(serialize_enum_json_field(w, "status", item.status))
        .finish();
}

// Nothing here trims items: whoever fills the details keeps at most kFileCleanupHistoryItemLimit
// paths, so 250 cleaned files give 200 items and an omittedItemCount of 50.
HistoryWriteResult serialize_file_cleanup_details(PrettyJsonWriter& writer, const FileCleanupOperationDetails& d) {
    return RecordWriter(writer)
        .SB_MEMBER(serialize_object_list_json_field(w, "items", d.items, serialize_file_cleanup_history_item))
        .SB_MEMBER(serialize_u64_json_field(w, "omittedItemCount", d.omittedItemCount))
        .finish();
}

HistoryWriteResult serialize_uninstall_action_result(PrettyJsonWriter& writer,
                                                     const ApplicationUninstallActionResult& r) {
    return RecordWriter(writer)
        .SB_MEMBER(serialize_string_json_field(w, "componentId", r.componentId))
        .SB_MEMBER(serialize_enum_json_field(w, "kind", r.kind))
        .SB_MEMBER(serialize_enum_json_field(w, "status", r.status))
        .SB_MEMBER(serialize_optional_enum_json_field(w, "reason", r.reason))
        .SB_MEMBER(serialize_u64_json_field(w, "expectedBytes", r.expectedBytes))
        .SB_MEMBER(serialize_u64_json_field(w, "releasedBytes", r.releasedBytes))
        .finish();
}

// restartRequired appears both per application here and for the whole batch below; the two are
// written independently.
HistoryWriteResult serialize_uninstall_application_details(PrettyJsonWriter& writer,
                                                           const ApplicationUninstallApplicationDetails& d) {
    return RecordWriter(writer)
        .SB_MEMBER(serialize_bool_json_field(w, "restartRequired", d.restartRequired))
        .SB_MEMBER(serialize_string_json_field(w, "planId", d.planId))
        .SB_MEMBER(serialize_string_json_field(w, "applicationId", d.applicationId))
        .SB_MEMBER(serialize_string_json_field(w, "applicationName", d.applicationName))
        .SB_MEMBER(serialize_string_json_field(w, "applicationIdentifier", d.applicationIdentifier))
        .SB_MEMBER(serialize_optional_string_json_field(w, "applicationVersion", d.applicationVersion))
        .SB_MEMBER(serialize_optional_string_json_field(w, "applicationPublisher", d.applicationPublisher))
        .SB_MEMBER(serialize_enum_json_field(w, "applicationPlatform", d.applicationPlatform))
        .SB_MEMBER(serialize_optional_enum_json_field(w, "installerKind", d.installerKind))
        .SB_MEMBER(serialize_string_list_json_field(w, "componentIds", d.componentIds))
        .SB_MEMBER(serialize_object_list_json_field(w, "actions", d.actions, serialize_uninstall_action_result))
        .finish();
}

// A failure inside the applications list, once the list writer returns it, stops the batch record
// before restartRequired.
HistoryWriteResult serialize_application_uninstall_details(PrettyJsonWriter& writer,
                                                           const ApplicationUninstallOperationDetails& d) {
    return RecordWriter(writer)
        .SB_MEMBER(serialize_string_json_field(w, "batchId", d.batchId))
        .SB_MEMBER(serialize_object_list_json_field(w, "applications", d.applications,
                                                    serialize_uninstall_application_details))
        .SB_MEMBER(serialize_bool_json_field(w, "restartRequired", d.restartRequired))
        .finish();
}

HistoryWriteResult serialize_startup_history_item(PrettyJsonWriter& writer, const StartupHistoryItem& item) {
    return RecordWriter(writer)
        .SB_MEMBER(serialize_string_json_field(w, "itemId", item.itemId))
        .SB_MEMBER(serialize_string_json_field(w, "displayName", item.displayName))
        .SB_MEMBER(serialize_enum_json_field(w, "previousState", item.previousState))
        .SB_MEMBER(serialize_enum_json_field(w, "desiredState", item.desiredState))
        .SB_MEMBER(serialize_enum_json_field(w, "status", item.status))
        .SB_MEMBER(serialize_optional_string_json_field(w, "failureReason", item.failureReason))
        .finish();
}

// planId is optional here but required in the optimization and privacy details.
HistoryWriteResult serialize_startup_management_details(PrettyJsonWriter& writer,
                                                        const StartupManagementOperationDetails& d) {
    return RecordWriter(writer)
        .SB_MEMBER(serialize_optional_string_json_field(w, "planId", d.planId))
        .SB_MEMBER(serialize_object_list_json_field(w, "items", d.items, serialize_startup_history_item))
        .finish();
}

// failureReason and desiredOptimized may be absent; their optional writers decide what an absent
// value looks like.
HistoryWriteResult serialize_system_optimization_history_item(PrettyJsonWriter& writer,
                                                              const SystemOptimizationHistoryItem& item) {
    return RecordWriter(writer)
        .SB_MEMBER(serialize_string_json_field(w, "settingId", item.settingId))
        .SB_MEMBER(serialize_enum_json_field(w, "status", item.status))
        .SB_MEMBER(serialize_optional_enum_json_field(w, "failureReason", item.failureReason))
        .SB_MEMBER(serialize_optional_bool_json_field(w, "desiredOptimized", item.desiredOptimized))
        .finish();
}

HistoryWriteResult serialize_system_optimization_details(PrettyJsonWriter& writer,
                                                         const SystemOptimizationOperationDetails& d) {
    return RecordWriter(writer)
        .SB_MEMBER(serialize_string_json_field(w, "planId", d.planId))
        .SB_MEMBER(serialize_bool_json_field(w, "restoration", d.restoration))
        .SB_MEMBER(serialize_object_list_json_field(w, "items", d.items, serialize_system_optimization_history_item))
        .finish();
}

HistoryWriteResult serialize_privacy_cleanup_history_item(PrettyJsonWriter& writer,
                                                          const PrivacyCleanupHistoryItem& item) {
    // The kind member is spelled out by hand because serialize_privacy_item_kind writes only a
    // value and returns nothing. begin_member opens the key, the comma operator runs the calls
    // left to right, and HistoryWriteResult{} reports success. The extra parentheses keep the
    // commas out of the macro's argument list.
    return RecordWriter(writer)
        .SB_MEMBER(serialize_string_json_field(w, "sourceId", item.sourceId))
        .SB_MEMBER((w.begin_member("kind"), serialize_privacy_item_kind(item.kind, w), HistoryWriteResult{}))
        .SB_MEMBER(serialize_u64_json_field(w, "affectedItemCount", item.affectedItemCount))
        .SB_MEMBER(serialize_enum_json_field(w, "status", item.status))
        .SB_MEMBER(serialize_optional_string_json_field(w, "failureReason", item.failureReason))
        .finish();
}

// timeRange is a required enumeration here, unlike the optional reasons of the other items.
HistoryWriteResult serialize_privacy_cleanup_details(PrettyJsonWriter& writer,
                                                     const PrivacyCleanupOperationDetails& d) {
    return RecordWriter(writer)
        .SB_MEMBER(serialize_string_json_field(w, "planId", d.planId))
        .SB_MEMBER(serialize_enum_json_field(w, "timeRange", d.timeRange))
        .SB_MEMBER(serialize_object_list_json_field(w, "items", d.items, serialize_privacy_cleanup_history_item))
        .finish();
}

namespace {

// One overload per payload alternative. The generic lambda in serialize_operation_details picks
// one by the type the variant holds, so an alternative added without an overload stops the build.
HistoryWriteResult serialize_payload(PrettyJsonWriter& w, const DeepCleanupOperationDetails& d) {
    return serialize_deep_cleanup_details(w, d);
}
HistoryWriteResult serialize_payload(PrettyJsonWriter& w, const FileCleanupOperationDetails& d) {
    return serialize_file_cleanup_details(w, d);
}
HistoryWriteResult serialize_payload(PrettyJsonWriter& w, const ApplicationUninstallOperationDetails& d) {
    return serialize_application_uninstall_details(w, d);
}
HistoryWriteResult serialize_payload(PrettyJsonWriter& w, const StartupManagementOperationDetails& d) {
    return serialize_startup_management_details(w, d);
}
HistoryWriteResult serialize_payload(PrettyJsonWriter& w, const SystemOptimizationOperationDetails& d) {
    return serialize_system_optimization_details(w, d);
}
HistoryWriteResult serialize_payload(PrettyJsonWriter& w, const PrivacyCleanupOperationDetails& d) {
    return serialize_privacy_cleanup_details(w, d);
}

}  // namespace

HistoryWriteResult serialize_operation_details(PrettyJsonWriter& writer, const OperationDetails& details) {
    // type is written before payload, so a reader meets it first and need not buffer the payload;
    // its value is details.category(). begin_member opens the payload key, and the comma operator
    // passes on only the visit's result.
    return RecordWriter(writer)
        .SB_MEMBER(serialize_enum_json_field(w, "type", details.category()))
        .SB_MEMBER((w.begin_member("payload"),
                    std::visit([&](const auto& payload) { return serialize_payload(w, payload); }, details.payload)))
        .finish();
}

HistoryWriteResult serialize_operation_record(PrettyJsonWriter& writer, const OperationRecord& r) {
    // Keys match the OperationRecord field table in history_document_decoding.cpp, in the same
    // order. Renaming one on a single side makes the reader skip the old key and report the new
    // one as missing. The exception is releasedBytes, which is optional there and would just read
    // as absent.
    return RecordWriter(writer)
        .SB_MEMBER(serialize_u32_json_field(w, "schemaVersion", r.schemaVersion))
        .SB_MEMBER(serialize_string_json_field(w, "operationId", r.operationId))
        .SB_MEMBER(serialize_enum_json_field(w, "category", r.category))
        .SB_MEMBER(serialize_u64_json_field(w, "startedAtMs", r.startedAtMs))
        .SB_MEMBER(serialize_u64_json_field(w, "finishedAtMs", r.finishedAtMs))
        .SB_MEMBER(serialize_enum_json_field(w, "outcome", r.outcome))
        .SB_MEMBER(serialize_bool_json_field(w, "dryRun", r.dryRun))
        .SB_MEMBER(serialize_u64_json_field(w, "selectedItemCount", r.selectedItemCount))
        .SB_MEMBER(serialize_u64_json_field(w, "affectedItemCount", r.affectedItemCount))
        .SB_MEMBER(serialize_u64_json_field(w, "expectedBytes", r.expectedBytes))
        .SB_MEMBER(serialize_optional_u64_json_field(w, "releasedBytes", r.releasedBytes))
        .SB_MEMBER(serialize_bool_json_field(w, "releasedBytesIsEstimate", r.releasedBytesIsEstimate))
        .SB_MEMBER(serialize_u64_json_field(w, "failedItemCount", r.failedItemCount))
        .SB_MEMBER((w.begin_member("details"), serialize_operation_details(w, r.details)))
        .finish();
}

// One PrettyJsonWriter carries the whole tree; every nested serialize_* call appends to it.
Result<std::string, HistoryWriteError> serialize_history_document(const HistoryDocument& document) {
    PrettyJsonWriter writer;
    // The top object holds exactly the two keys the document reader accepts, and that reader
    // refuses any other key at this level, so a member added here needs a matching change there.
    HistoryWriteResult r = RecordWriter(writer)
                               .SB_MEMBER(serialize_u32_json_field(w, "schemaVersion", document.schemaVersion))
                               .SB_MEMBER(serialize_object_list_json_field(w, "records", document.records,
                                                                           serialize_operation_record))
                               .finish();
    // On error the partial text is dropped and only the error is returned.
    if (!r) return Unexpected(std::move(r).error());
    // take is called on the writer as an rvalue; the writer is not used after it.
    return std::move(writer).take();
}

#undef SB_MEMBER

}  // namespace sorrelbay::core::history
