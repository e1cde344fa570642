/*
 * Maps the cleanup enums to and from their wire names and serialises a CleanupActionResult as a
 * JSON object. Each enum's names sit in an array indexed by the enum's numeric value. Printing a
 * name is therefore an index, and parsing is a linear search whose position is cast back to the
 * enum. Serialisation writes the fields in kFieldNames order and stops at the first failing field,
 * returning its error. Field-key parsing gives the key's position in kFieldNames, or
 * kCleanupActionResultIgnoredField for any other key.
 */
#include "core/cleanup/action_result.hpp"

#include <array>
#include <span>

#include "core/cleanup/json_list.hpp"
#include "core/util/utf.hpp"

namespace sorrelbay::core::cleanup {

namespace {

// Each name's position is the numeric value of its enum, both when printing and when parsing;
// reordering an array changes what every stored value means.
constexpr std::array<std::string_view, 3> kKindNames = {"delete", "command", "optimize"};
constexpr std::array<std::string_view, 5> kStatusNames = {"blocked", "previewed", "completed", "partial", "failed"};
constexpr std::array<std::string_view, 8> kReasonNames = {
    "cancelled",       "runningProcesses", "itemsSkipped",       "requiredToolUnavailable",
    "preflightFailed", "executionFailed",  "verificationFailed", "cleanerUnavailable",
};
// A key's position is the field number returned by the key lookups: "ruleId" is 0 and
// "runningProcesses" is 8.
constexpr std::array<std::string_view, 9> kFieldNames = {
    "ruleId",        "actionKind",        "status",          "reasonCode",       "bytesExpected",
    "releasedBytes", "affectedItemCount", "failedItemCount", "runningProcesses",
};

template <std::size_t N, typename E>
std::string_view name_in(const std::array<std::string_view, N>& names, E value) noexcept {
    const auto index = static_cast<std::size_t>(value);
    // An out-of-range value, such as 7 cast into a three-name enum, gives an empty name instead of
    // reading past the array.
    return index < N ? names[index] : std::string_view();
}

// Example: shown "remove" with the kind names gives "unknown variant `remove`, expected one of
// `delete`, `command`, `optimize`".
std::string unknown_variant_message(std::string_view shown, std::span<const std::string_view> names) {
    std::string message = "unknown variant `";
    message.append(shown);
    message.append("`, expected one of ");
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) message.append(", ");
        message.push_back('`');
        message.append(names[i]);
        message.push_back('`');
    }
    return message;
}

template <typename E, std::size_t N>
Result<E, std::string> lookup(const std::array<std::string_view, N>& names, std::string_view text, bool show_lossy) {
    for (std::size_t i = 0; i < N; ++i) {
        // Exact byte comparison, so "Delete" or "delete " is rejected.
        if (names[i] == text) return static_cast<E>(i);
    }
    // The bytes variants pass show_lossy, so the unknown input goes through utf8_lossy before
    // entering the message. The text variants copy it unchanged.
    const std::string shown = show_lossy ? util::utf8_lossy(text) : std::string(text);
    return Unexpected(unknown_variant_message(shown, names));
}

}  // namespace

std::string_view cleanup_action_kind_name(CleanupActionKind value) noexcept { return name_in(kKindNames, value); }
std::string_view cleanup_action_status_name(CleanupActionStatus value) noexcept {
    return name_in(kStatusNames, value);
}
std::string_view cleanup_reason_code_name(CleanupReasonCode value) noexcept { return name_in(kReasonNames, value); }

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
    // An absent reason code is still written, as JSON null, so the key is always present.
    return insert_json_member(object, key, value ? serialize_reason_code_value(*value) : nlohmann::json(nullptr));
}

JsonResult<nlohmann::json> serialize_cleanup_action_result_value(const CleanupActionResult& result) {
    // Built in place; on any failure the partly filled object is discarded and only the error is
    // returned.
    nlohmann::json object = nlohmann::json::object();
    JsonFieldResult r;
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
    if (!(r = serialize_string_list_field(object, "runningProcesses", result.running_processes))) {
        return Unexpected(r.error());
    }
    return object;
}

JsonResult<nlohmann::json> serialize_cleanup_action_result_list(const std::vector<CleanupActionResult>& results) {
    // Each element is serialised with the single-result function above.
    return serialize_json_list(results, serialize_cleanup_action_result_value);
}

JsonFieldResult serialize_cleanup_action_result_list_field(nlohmann::json& object, std::string_view key,
                                                           const std::vector<CleanupActionResult>& results) {
    return insert_json_member(object, key, serialize_cleanup_action_result_list(results));
}

// ---- lookups ----

Result<CleanupReasonCode, std::string> reason_code_from_text(std::string_view text) {
    return lookup<CleanupReasonCode>(kReasonNames, text, false);
}
Result<CleanupActionStatus, std::string> action_status_from_text(std::string_view text) {
    return lookup<CleanupActionStatus>(kStatusNames, text, false);
}
Result<CleanupActionKind, std::string> action_kind_from_text(std::string_view text) {
    return lookup<CleanupActionKind>(kKindNames, text, false);
}
Result<CleanupReasonCode, std::string> reason_code_from_bytes(std::string_view bytes) {
    return lookup<CleanupReasonCode>(kReasonNames, bytes, true);
}
Result<CleanupActionKind, std::string> action_kind_from_bytes(std::string_view bytes) {
    return lookup<CleanupActionKind>(kKindNames, bytes, true);
}
Result<CleanupActionStatus, std::string> action_status_from_bytes(std::string_view bytes) {
    return lookup<CleanupActionStatus>(kStatusNames, bytes, true);
}

std::uint8_t cleanup_action_result_field_from_text(std::string_view key) noexcept {
    // Linear search over nine names. An unknown key is not an error; it maps to the ignored-field
    // value so the caller can skip it.
    for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
        if (kFieldNames[i] == key) return static_cast<std::uint8_t>(i);
    }
    return kCleanupActionResultIgnoredField;
}

std::uint8_t cleanup_action_result_field_from_bytes(std::string_view key) noexcept {
    // Keys are compared as raw bytes in both variants, so the bytes form can reuse the text
    // lookup.
    return cleanup_action_result_field_from_text(key);
}

std::string_view expecting_cleanup_action_result() noexcept { return "struct CleanupActionResult"; }

}  // namespace sorrelbay::core::cleanup
