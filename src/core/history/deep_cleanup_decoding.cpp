// Member tables of the deepCleanup payload and of the two parts nested in it.

#include "core/history/history_codec.hpp"
#include "core/history/payload_decoding.hpp"

namespace sorrelbay::core::history {

// The contract struct uses snake_case members while the stored names are camelCase; this table
// maps one to the other.
template <>
struct HistoryRecord<CleanupActionResult> {
    using R = CleanupActionResult;
    static constexpr std::string_view name = "CleanupActionResult";
    // A missing reason reads as none and missing processes as an empty list; the array form may
    // stop before either.
    static constexpr auto fields = std::tuple{
        required_field("ruleId", &R::rule_id),
        required_field("actionKind", &R::action_kind),
        required_field("status", &R::status),
        defaulted_field("reasonCode", &R::reason_code),
        required_field("bytesExpected", &R::bytes_expected),
        required_field("releasedBytes", &R::released_bytes),
        required_field("affectedItemCount", &R::affected_item_count),
        required_field("failedItemCount", &R::failed_item_count),
        defaulted_field("runningProcesses", &R::running_processes),
    };
};

template <>
struct HistoryRecord<CleanupOperationDetails> {
    using R = CleanupOperationDetails;
    static constexpr std::string_view name = "CleanupOperationDetails";
    // actions is read element by element through the CleanupActionResult table above.
    static constexpr auto fields = std::tuple{
        required_field("selectedRuleIds", &R::selectedRuleIds),
        required_field("expectedBytes", &R::expectedBytes),
        required_field("actions", &R::actions),
    };
};

// reason is an optional_field filling a std::optional member, whereas reasonCode in rule results
// is a defaulted_field.
template <>
struct HistoryRecord<ApplicationLeftoverActionResult> {
    using R = ApplicationLeftoverActionResult;
    static constexpr std::string_view name = "ApplicationLeftoverActionResult";
    static constexpr auto fields = std::tuple{
        required_field("candidateId", &R::candidateId),
        required_field("applicationIdentifier", &R::applicationIdentifier),
        required_field("applicationName", &R::applicationName),
        required_field("status", &R::status),
        optional_field("reason", &R::reason),
        required_field("expectedBytes", &R::expectedBytes),
        required_field("releasedBytes", &R::releasedBytes),
    };
};

template <>
struct HistoryRecord<ApplicationLeftoverOperationDetails> {
    using R = ApplicationLeftoverOperationDetails;
    static constexpr std::string_view name = "ApplicationLeftoverOperationDetails";
    // Like the rule part: ids, a stored expected total and per-item results, read through the
    // table above.
    static constexpr auto fields = std::tuple{
        required_field("candidateIds", &R::candidateIds),
        required_field("expectedBytes", &R::expectedBytes),
        required_field("actions", &R::actions),
    };
};

// Both parts are optional, so a record may carry the rule cleanup, the leftover cleanup or both;
// merging relies on this to keep whichever part each step wrote.
template <>
struct HistoryRecord<DeepCleanupOperationDetails> {
    using R = DeepCleanupOperationDetails;
    static constexpr std::string_view name = "DeepCleanupOperationDetails";
    static constexpr auto fields = std::tuple{
        optional_field("cleanup", &R::cleanup),
        optional_field("applicationLeftovers", &R::applicationLeftovers),
    };
};

// Reads the deep-cleanup payload from the reader's current position.
JsonResult<DeepCleanupOperationDetails> decode_deep_cleanup_details_json(JsonReader& reader) {
    return HistoryCodec<DeepCleanupOperationDetails>::read(reader);
}

// The same decoding, starting from a JsonContent value instead of a reader.
JsonResult<DeepCleanupOperationDetails> decode_deep_cleanup_details_from_content(const JsonContent& content) {
    return HistoryCodec<DeepCleanupOperationDetails>::from_content(content);
}

}  // namespace sorrelbay::core::history
