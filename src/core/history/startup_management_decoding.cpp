// Member tables of the startupManagement payload.

#include "core/history/history_codec.hpp"
#include "core/history/payload_decoding.hpp"

namespace sorrelbay::core::history {

// Member table of one startup entry; failureReason is the only member read through optional_field,
// all others are required.
template <>
struct HistoryRecord<StartupHistoryItem> {
    using R = StartupHistoryItem;
    static constexpr std::string_view name = "StartupHistoryItem";
    static constexpr auto fields = std::tuple{
        required_field("itemId", &R::itemId),
        required_field("displayName", &R::displayName),
        required_field("previousState", &R::previousState),
        required_field("desiredState", &R::desiredState),
        required_field("status", &R::status),
        optional_field("failureReason", &R::failureReason),
    };
};

// planId is read through optional_field here, where the privacy and system optimisation tables
// require it; it matches the std::optional member of this payload.
template <>
struct HistoryRecord<StartupManagementOperationDetails> {
    using R = StartupManagementOperationDetails;
    static constexpr std::string_view name = "StartupManagementOperationDetails";
    static constexpr auto fields = std::tuple{
        optional_field("planId", &R::planId),
        required_field("items", &R::items),
    };
};

// Reads the details at the reader's position through the tables above.
JsonResult<StartupManagementOperationDetails> decode_startup_management_details_json(JsonReader& reader) {
    return HistoryCodec<StartupManagementOperationDetails>::read(reader);
}

// Decodes the same details from already parsed content rather than a reader.
JsonResult<StartupManagementOperationDetails> decode_startup_management_details_from_content(
    const JsonContent& content) {
    return HistoryCodec<StartupManagementOperationDetails>::from_content(content);
}

}  // namespace sorrelbay::core::history
