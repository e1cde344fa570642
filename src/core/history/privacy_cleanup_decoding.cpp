// Member tables of the privacyCleanup payload.

#include "core/history/history_codec.hpp"
#include "core/history/payload_decoding.hpp"

namespace sorrelbay::core::history {

// Member table of one cleanup item: four members read through required_field, and failureReason,
// the std::optional member, through optional_field.
template <>
struct HistoryRecord<PrivacyCleanupHistoryItem> {
    using R = PrivacyCleanupHistoryItem;
    static constexpr std::string_view name = "PrivacyCleanupHistoryItem";
    static constexpr auto fields = std::tuple{
        required_field("sourceId", &R::sourceId),
        required_field("kind", &R::kind),
        required_field("affectedItemCount", &R::affectedItemCount),
        required_field("status", &R::status),
        optional_field("failureReason", &R::failureReason),
    };
};

// Refers to items, a vector of the item type, so the item's table above has to be declared before
// this one is used.
template <>
struct HistoryRecord<PrivacyCleanupOperationDetails> {
    using R = PrivacyCleanupOperationDetails;
    static constexpr std::string_view name = "PrivacyCleanupOperationDetails";
    static constexpr auto fields = std::tuple{
        required_field("planId", &R::planId),
        required_field("timeRange", &R::timeRange),
        required_field("items", &R::items),
    };
};

// Reads the details from the reader's current position, member by member through the tables above.
JsonResult<PrivacyCleanupOperationDetails> decode_privacy_cleanup_details_json(JsonReader& reader) {
    return HistoryCodec<PrivacyCleanupOperationDetails>::read(reader);
}

// Decodes the same details from already parsed content rather than from a reader.
JsonResult<PrivacyCleanupOperationDetails> decode_privacy_cleanup_details_from_content(const JsonContent& content) {
    return HistoryCodec<PrivacyCleanupOperationDetails>::from_content(content);
}

}  // namespace sorrelbay::core::history
