/*
 * Turns a cleaner's counters, or a dry run's totals, into a CleanupActionResult and writes results
 * as JSON values. Enumeration names come from history::history_enum_name, so the machine output
 * and the history spell them the same way. Each field serializer inserts its value through
 * insert_json_member. The record serializer stops at the first field that fails and returns that
 * error.
 */
#include "core/cleanup/contract/action_result.hpp"


#include "core/cleanup/requests/json_list.hpp"
#include "core/history/deep_cleanup_details.hpp"

namespace sorrelbay::core::cleanup {

CleanupOutcome cleanup_outcome_from_counters(bool cancelled, std::uint64_t affected,
                                             std::uint64_t failed) noexcept {
    // Cancellation is tested before failures, so a cancelled run that also had failed items
    // reports cancelled, not itemsSkipped. Example: cancelled with affected 3 and failed 2 gives
    // partial with cancelled; cancelled with affected 0 gives blocked with cancelled.
    if (cancelled) {
        return {affected > 0 ? CleanupActionStatus::partial : CleanupActionStatus::blocked,
                CleanupReasonCode::cancelled};
    }
    // Example: not cancelled, affected 0 and failed 4 gives failed with itemsSkipped; affected 5
    // and failed 4 gives partial with itemsSkipped.
    if (failed > 0) {
        return {affected > 0 ? CleanupActionStatus::partial : CleanupActionStatus::failed,
                CleanupReasonCode::itemsSkipped};
    }
    // Falls back to the CleanupOutcome defaults, completed with no reason; this also covers all
    // three counters being zero.
    return {};
}

// The status is previewed whatever the counts, even zero. Reason, released bytes, failed count and
// running processes keep the CleanupActionResult defaults.
CleanupActionResult previewed_cleanup_result(std::string_view rule_id, CleanupActionKind kind,
                                             std::uint64_t bytes_expected, std::uint64_t items) {
    CleanupActionResult result;
    result.rule_id = std::string(rule_id);
    result.action_kind = kind;
    result.status = CleanupActionStatus::previewed;
    result.bytes_expected = bytes_expected;
    result.affected_item_count = items;
    return result;
}

CleanupActionResult counted_cleanup_result(std::string_view rule_id, CleanupActionKind kind,
                                           const CleanupCounters& counters) {
    // Status and reason come only from the cancelled flag and the two item counters; bytes play no
    // part in choosing them.
    const CleanupOutcome outcome =
        cleanup_outcome_from_counters(counters.cancelled, counters.affected_items, counters.failed_items);
    CleanupActionResult result;
    result.rule_id = std::string(rule_id);
    result.action_kind = kind;
    // The outcome replaces the struct's default status of failed, so a run with nothing cancelled
    // and nothing failed reads completed.
    result.status = outcome.status;
    result.reason_code = outcome.reason;
    result.bytes_expected = counters.bytes_expected;
    result.released_bytes = counters.released_bytes;
    result.affected_item_count = counters.affected_items;
    // Every counter is copied unchanged, and running_processes stays empty.
    result.failed_item_count = counters.failed_items;
    return result;
}

std::string_view cleanup_action_kind_name(CleanupActionKind value) noexcept {
    return history::history_enum_name(value);
}
std::string_view cleanup_action_status_name(CleanupActionStatus value) noexcept {
    return history::history_enum_name(value);
}
std::string_view cleanup_reason_code_name(CleanupReasonCode value) noexcept {
    return history::history_enum_name(value);
}

// ---- value form ----

JsonResult<nlohmann::json> serialize_action_kind(CleanupActionKind value) {
    return nlohmann::json(std::string(cleanup_action_kind_name(value)));
}
JsonResult<nlohmann::json> serialize_action_status_value(CleanupActionStatus value) {
    return nlohmann::json(std::string(cleanup_action_status_name(value)));
}
JsonResult<nlohmann::json> serialize_reason_code_value(CleanupReasonCode value) {
    return nlohmann::json(std::string(cleanup_reason_code_name(value)));
}

JsonFieldResult serialize_action_kind_field(nlohmann::json& object, std::string_view key, CleanupActionKind value) {
    return insert_json_member(object, key, serialize_action_kind(value));
}
JsonFieldResult serialize_cleanup_status_field(nlohmann::json& object, std::string_view key,
                                               CleanupActionStatus value) {
    return insert_json_member(object, key, serialize_action_status_value(value));
}
JsonFieldResult serialize_optional_reason_code_field(nlohmann::json& object, std::string_view key,
                                                     std::optional<CleanupReasonCode> value) {
    // An absent reason is written as JSON null rather than left out, so the reasonCode key is
    // present in every serialized result.
    return insert_json_member(object, key, value ? serialize_reason_code_value(*value) : nlohmann::json(nullptr));
}

JsonResult<nlohmann::json> serialize_cleanup_action_result_value(const CleanupActionResult& result) {
    nlohmann::json object = nlohmann::json::object();
    JsonFieldResult r;
    // Keys are written in this fixed order. On the first failing field, its error is returned and
    // the partly filled object is dropped.
    if (!(r = serialize_string_field(object, "ruleId", result.rule_id))) return Unexpected(r.error());
    if (!(r = serialize_action_kind_field(object, "actionKind", result.action_kind))) return Unexpected(r.error());
    if (!(r = serialize_cleanup_status_field(object, "status", result.status))) return Unexpected(r.error());
    if (!(r = serialize_optional_reason_code_field(object, "reasonCode", result.reason_code))) {
        return Unexpected(r.error());
    }
    if (!(r = serialize_u64_field(object, "bytesExpected", result.bytes_expected))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "releasedBytes", result.released_bytes))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "affectedItemCount", result.affected_item_count))) {
        return Unexpected(r.error());
    }
    if (!(r = serialize_u64_field(object, "failedItemCount", result.failed_item_count))) return Unexpected(r.error());
    // The running processes are written as a string list, even when empty.
    if (!(r = serialize_string_list_field(object, "runningProcesses", result.running_processes))) {
        return Unexpected(r.error());
    }
    return object;
}

// Hands each result to serialize_cleanup_action_result_value through serialize_json_list, in
// vector order.
JsonResult<nlohmann::json> serialize_cleanup_action_result_list(const std::vector<CleanupActionResult>& results) {
    return serialize_json_list(results, serialize_cleanup_action_result_value);
}

JsonFieldResult serialize_cleanup_action_result_list_field(nlohmann::json& object, std::string_view key,
                                                           const std::vector<CleanupActionResult>& results) {
    return insert_json_member(object, key, serialize_cleanup_action_result_list(results));
}

}  // namespace sorrelbay::core::cleanup
