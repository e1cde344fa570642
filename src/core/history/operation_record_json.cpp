/*
 * Turns an operation record into an nlohmann JSON value tree, one converter per record and nested
 * item type. Each converter chains member insertions through ObjectBuilder. The first failing
 * member stops the rest, and finish hands back either that error or the built object. The details
 * converter writes the category name as "type" and uses std::visit to pick the payload_value
 * overload for the held alternative. Absent optional enums, strings and sub-records become
 * explicit null members, not omitted keys.
 */
#include "core/history/operation_record_json.hpp"

#include <nlohmann/json.hpp>

#include "core/cleanup/requests/json_list.hpp"

namespace sorrelbay::core::history {

namespace {

using cleanup::insert_json_member;
using cleanup::JsonFieldResult;
// The cleanup layer's result type under a local name, so these converters return the same type the
// cleanup serializers produce.
template <typename T>
using FieldJsonResult = cleanup::JsonResult<T>;
using Json = nlohmann::json;

// Emits the enum's history name as a JSON string, the same name used in history.json, and always
// returns success.
template <HistoryEnumeration E>
FieldJsonResult<Json> enum_value(E value) {
    return Json(std::string(history_enum_name(value)));
}

template <HistoryEnumeration E>
JsonFieldResult enum_field(Json& object, std::string_view key, E value) {
    return insert_json_member(object, key, enum_value(value));
}

// An empty optional still produces the member, with the value null.
template <HistoryEnumeration E>
JsonFieldResult optional_enum_field(Json& object, std::string_view key, std::optional<E> value) {
    return insert_json_member(object, key, value ? enum_value(*value) : FieldJsonResult<Json>(Json(nullptr)));
}

// serialize_json_list applies convert to each item in order, and its result, success or failure,
// is what gets inserted under key.
template <typename T, typename Convert>
JsonFieldResult list_field(Json& object, std::string_view key, const std::vector<T>& items, Convert convert) {
    return insert_json_member(object, key, cleanup::serialize_json_list(items, convert));
}

// convert runs only when the record is present. Its result, including any failure, is passed
// straight to insert_json_member.
template <typename T, typename Convert>
JsonFieldResult optional_record_field(Json& object, std::string_view key, const std::optional<T>& value,
                                      Convert convert) {
    return insert_json_member(object, key, value ? convert(*value) : FieldJsonResult<Json>(Json(nullptr)));
}

// Adds members one after another; the first failure is kept and ends the record.
class ObjectBuilder {
public:
    // The lambda runs only while result_ holds success. After the first failure, later add calls
    // in the chain do nothing and the error is kept.
    template <typename Add>
    ObjectBuilder& add(Add&& add_member) {
        if (result_) result_ = add_member(object_);
        return *this;
    }
    // Moves the object out, so each builder is meant for a single finish, as the temporaries below
    // use it.
    FieldJsonResult<Json> finish() {
        if (!result_) return Unexpected(std::move(result_).error());
        return std::move(object_);
    }

private:
    // Starts as an empty JSON object, so a builder with no members still finishes as {} rather
    // than null.
    Json object_ = Json::object();
    JsonFieldResult result_;
};

// Wraps one field call in a lambda that takes the object under construction as o and captures the
// converter's arguments by reference. The call expression must therefore name the object o.
#define SB_ADD(call) add([&](Json& o) { return call; })

// The action list goes through the cleanup layer's own action-result serializer rather than a
// converter defined here.
FieldJsonResult<Json> cleanup_details_value(const CleanupOperationDetails& d) {
    return ObjectBuilder()
        .SB_ADD(cleanup::serialize_string_list_field(o, "selectedRuleIds", d.selectedRuleIds))
        .SB_ADD(cleanup::serialize_u64_field(o, "expectedBytes", d.expectedBytes))
        .SB_ADD(cleanup::serialize_cleanup_action_result_list_field(o, "actions", d.actions))
        .finish();
}

// status is required and written as its enum name, while an absent reason becomes null.
FieldJsonResult<Json> leftover_action_value(const ApplicationLeftoverActionResult& r) {
    return ObjectBuilder()
        .SB_ADD(cleanup::serialize_string_field(o, "candidateId", r.candidateId))
        .SB_ADD(cleanup::serialize_string_field(o, "applicationIdentifier", r.applicationIdentifier))
        .SB_ADD(cleanup::serialize_string_field(o, "applicationName", r.applicationName))
        .SB_ADD(enum_field(o, "status", r.status))
        .SB_ADD(optional_enum_field(o, "reason", r.reason))
        .SB_ADD(cleanup::serialize_u64_field(o, "expectedBytes", r.expectedBytes))
        .SB_ADD(cleanup::serialize_u64_field(o, "releasedBytes", r.releasedBytes))
        .finish();
}

FieldJsonResult<Json> leftover_details_value(const ApplicationLeftoverOperationDetails& d) {
    return ObjectBuilder()
        .SB_ADD(cleanup::serialize_string_list_field(o, "candidateIds", d.candidateIds))
        .SB_ADD(cleanup::serialize_u64_field(o, "expectedBytes", d.expectedBytes))
        .SB_ADD(list_field(o, "actions", d.actions, leftover_action_value))
        .finish();
}

// Both sub-records are optional. With cleanup set and no leftovers the result is
// {"applicationLeftovers": null, "cleanup": {...}}, and with neither set both members are null.
FieldJsonResult<Json> payload_value(const DeepCleanupOperationDetails& d) {
    return ObjectBuilder()
        .SB_ADD(optional_record_field(o, "cleanup", d.cleanup, cleanup_details_value))
        .SB_ADD(optional_record_field(o, "applicationLeftovers", d.applicationLeftovers, leftover_details_value))
        .finish();
}

FieldJsonResult<Json> file_item_value(const FileCleanupHistoryItem& item) {
    return ObjectBuilder()
        .SB_ADD(cleanup::serialize_string_field(o, "path", item.path))
        .SB_ADD(enum_field(o, "status", item.status))
        .finish();
}

// This overload serves both file categories. Only the enclosing "type" member tells large-file and
// duplicate-file details apart.
FieldJsonResult<Json> payload_value(const FileCleanupOperationDetails& d) {
    return ObjectBuilder()
        .SB_ADD(list_field(o, "items", d.items, file_item_value))
        .SB_ADD(cleanup::serialize_u64_field(o, "omittedItemCount", d.omittedItemCount))
        .finish();
}

FieldJsonResult<Json> uninstall_action_value(const ApplicationUninstallActionResult& r) {
    return ObjectBuilder()
        .SB_ADD(cleanup::serialize_string_field(o, "componentId", r.componentId))
        .SB_ADD(enum_field(o, "kind", r.kind))
        .SB_ADD(enum_field(o, "status", r.status))
        .SB_ADD(optional_enum_field(o, "reason", r.reason))
        .SB_ADD(cleanup::serialize_u64_field(o, "expectedBytes", r.expectedBytes))
        .SB_ADD(cleanup::serialize_u64_field(o, "releasedBytes", r.releasedBytes))
        .finish();
}

// Each application carries its own restartRequired flag, in addition to the batch-level one
// written by the payload below.
FieldJsonResult<Json> uninstall_application_value(const ApplicationUninstallApplicationDetails& d) {
    return ObjectBuilder()
        .SB_ADD(cleanup::serialize_bool_field(o, "restartRequired", d.restartRequired))
        .SB_ADD(cleanup::serialize_string_field(o, "planId", d.planId))
        .SB_ADD(cleanup::serialize_string_field(o, "applicationId", d.applicationId))
        .SB_ADD(cleanup::serialize_string_field(o, "applicationName", d.applicationName))
        .SB_ADD(cleanup::serialize_string_field(o, "applicationIdentifier", d.applicationIdentifier))
        .SB_ADD(cleanup::serialize_optional_string_field(o, "applicationVersion", d.applicationVersion))
        .SB_ADD(cleanup::serialize_optional_string_field(o, "applicationPublisher", d.applicationPublisher))
        .SB_ADD(enum_field(o, "applicationPlatform", d.applicationPlatform))
        .SB_ADD(optional_enum_field(o, "installerKind", d.installerKind))
        .SB_ADD(cleanup::serialize_string_list_field(o, "componentIds", d.componentIds))
        .SB_ADD(list_field(o, "actions", d.actions, uninstall_action_value))
        .finish();
}

// Each element of applications is converted by uninstall_application_value, which in turn converts
// its actions list.
FieldJsonResult<Json> payload_value(const ApplicationUninstallOperationDetails& d) {
    return ObjectBuilder()
        .SB_ADD(cleanup::serialize_string_field(o, "batchId", d.batchId))
        .SB_ADD(list_field(o, "applications", d.applications, uninstall_application_value))
        .SB_ADD(cleanup::serialize_bool_field(o, "restartRequired", d.restartRequired))
        .finish();
}

FieldJsonResult<Json> startup_item_value(const StartupHistoryItem& item) {
    return ObjectBuilder()
        .SB_ADD(cleanup::serialize_string_field(o, "itemId", item.itemId))
        .SB_ADD(cleanup::serialize_string_field(o, "displayName", item.displayName))
        .SB_ADD(enum_field(o, "previousState", item.previousState))
        .SB_ADD(enum_field(o, "desiredState", item.desiredState))
        .SB_ADD(enum_field(o, "status", item.status))
        .SB_ADD(cleanup::serialize_optional_string_field(o, "failureReason", item.failureReason))
        .finish();
}

FieldJsonResult<Json> payload_value(const StartupManagementOperationDetails& d) {
    return ObjectBuilder()
        .SB_ADD(cleanup::serialize_optional_string_field(o, "planId", d.planId))
        .SB_ADD(list_field(o, "items", d.items, startup_item_value))
        .finish();
}

// failureReason is an optional enum and desiredOptimized an optional bool, and each is written as
// null when absent.
FieldJsonResult<Json> optimization_item_value(const SystemOptimizationHistoryItem& item) {
    return ObjectBuilder()
        .SB_ADD(cleanup::serialize_string_field(o, "settingId", item.settingId))
        .SB_ADD(enum_field(o, "status", item.status))
        .SB_ADD(optional_enum_field(o, "failureReason", item.failureReason))
        .SB_ADD(cleanup::serialize_optional_bool_field(o, "desiredOptimized", item.desiredOptimized))
        .finish();
}

FieldJsonResult<Json> payload_value(const SystemOptimizationOperationDetails& d) {
    return ObjectBuilder()
        .SB_ADD(cleanup::serialize_string_field(o, "planId", d.planId))
        .SB_ADD(cleanup::serialize_bool_field(o, "restoration", d.restoration))
        .SB_ADD(list_field(o, "items", d.items, optimization_item_value))
        .finish();
}

FieldJsonResult<Json> privacy_item_value(const PrivacyCleanupHistoryItem& item) {
    return ObjectBuilder()
        .SB_ADD(cleanup::serialize_string_field(o, "sourceId", item.sourceId))
        .SB_ADD(enum_field(o, "kind", item.kind))
        .SB_ADD(cleanup::serialize_u64_field(o, "affectedItemCount", item.affectedItemCount))
        .SB_ADD(enum_field(o, "status", item.status))
        .SB_ADD(cleanup::serialize_optional_string_field(o, "failureReason", item.failureReason))
        .finish();
}

// timeRange is a required enum written by name, and each element of items is converted by
// privacy_item_value.
FieldJsonResult<Json> payload_value(const PrivacyCleanupOperationDetails& d) {
    return ObjectBuilder()
        .SB_ADD(cleanup::serialize_string_field(o, "planId", d.planId))
        .SB_ADD(enum_field(o, "timeRange", d.timeRange))
        .SB_ADD(list_field(o, "items", d.items, privacy_item_value))
        .finish();
}

}  // namespace

// The visit lambda calls payload_value for whichever type the variant holds. Duplicate-file
// details use the file overload, and "type" comes out as "duplicateFileCleanup" because category()
// reads the variant index.
FieldJsonResult<Json> operation_details_to_json_value(const OperationDetails& details) {
    return ObjectBuilder()
        .SB_ADD(enum_field(o, "type", details.category()))
        .SB_ADD(insert_json_member(
            o, "payload", std::visit([](const auto& payload) { return payload_value(payload); }, details.payload)))
        .finish();
}

// The record's own "category" member is written from r.category, separately from details.type, and
// nothing here checks that the two agree.
FieldJsonResult<Json> operation_record_to_json_value(const OperationRecord& r) {
    return ObjectBuilder()
        .SB_ADD(cleanup::serialize_u32_field(o, "schemaVersion", r.schemaVersion))
        .SB_ADD(cleanup::serialize_string_field(o, "operationId", r.operationId))
        .SB_ADD(enum_field(o, "category", r.category))
        .SB_ADD(cleanup::serialize_u64_field(o, "startedAtMs", r.startedAtMs))
        .SB_ADD(cleanup::serialize_u64_field(o, "finishedAtMs", r.finishedAtMs))
        .SB_ADD(enum_field(o, "outcome", r.outcome))
        .SB_ADD(cleanup::serialize_bool_field(o, "dryRun", r.dryRun))
        .SB_ADD(cleanup::serialize_u64_field(o, "selectedItemCount", r.selectedItemCount))
        .SB_ADD(cleanup::serialize_u64_field(o, "affectedItemCount", r.affectedItemCount))
        .SB_ADD(cleanup::serialize_u64_field(o, "expectedBytes", r.expectedBytes))
        .SB_ADD(cleanup::serialize_optional_u64_field(o, "releasedBytes", r.releasedBytes))
        .SB_ADD(cleanup::serialize_bool_field(o, "releasedBytesIsEstimate", r.releasedBytesIsEstimate))
        .SB_ADD(cleanup::serialize_u64_field(o, "failedItemCount", r.failedItemCount))
        .SB_ADD(insert_json_member(o, "details", operation_details_to_json_value(r.details)))
        .finish();
}

// The converter function itself is returned, converted to the serializer type that the execution
// result takes for its record member.
cleanup::OperationRecordSerializer operation_record_serializer() { return operation_record_to_json_value; }

#undef SB_ADD

}  // namespace sorrelbay::core::history
