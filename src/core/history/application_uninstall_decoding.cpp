// Member tables of the applicationUninstall payload: batch, application, component result.

#include "core/history/history_codec.hpp"
#include "core/history/payload_decoding.hpp"

namespace sorrelbay::core::history {

// Pairs each stored JSON member name with the struct member it fills; std::optional members use
// optional_field, all others required_field.
template <>
struct HistoryRecord<ApplicationUninstallActionResult> {
    using R = ApplicationUninstallActionResult;
    static constexpr std::string_view name = "ApplicationUninstallActionResult";
    // Each enum member here is read through its HistoryEnum specialization, which maps stored
    // names to enumerator indices.
    static constexpr auto fields = std::tuple{
        required_field("componentId", &R::componentId),
        required_field("kind", &R::kind),
        required_field("status", &R::status),
        optional_field("reason", &R::reason),
        required_field("expectedBytes", &R::expectedBytes),
        required_field("releasedBytes", &R::releasedBytes),
    };
};

template <>
struct HistoryRecord<ApplicationUninstallApplicationDetails> {
    using R = ApplicationUninstallApplicationDetails;
    static constexpr std::string_view name = "ApplicationUninstallApplicationDetails";
    // restartRequired is read here per application and again at batch level; no derivation between
    // the two happens while decoding.
    static constexpr auto fields = std::tuple{
        required_field("restartRequired", &R::restartRequired),
        required_field("planId", &R::planId),
        required_field("applicationId", &R::applicationId),
        required_field("applicationName", &R::applicationName),
        required_field("applicationIdentifier", &R::applicationIdentifier),
        optional_field("applicationVersion", &R::applicationVersion),
        optional_field("applicationPublisher", &R::applicationPublisher),
        required_field("applicationPlatform", &R::applicationPlatform),
        optional_field("installerKind", &R::installerKind),
        required_field("componentIds", &R::componentIds),
        required_field("actions", &R::actions),
    };
};

// The top table; its applications list is read element by element through the application table
// above, which reads its actions through the action-result table.
template <>
struct HistoryRecord<ApplicationUninstallOperationDetails> {
    using R = ApplicationUninstallOperationDetails;
    static constexpr std::string_view name = "ApplicationUninstallOperationDetails";
    static constexpr auto fields = std::tuple{
        required_field("batchId", &R::batchId),
        required_field("applications", &R::applications),
        required_field("restartRequired", &R::restartRequired),
    };
};

// Reads the batch payload from the reader's current position.
JsonResult<ApplicationUninstallOperationDetails> decode_application_uninstall_details_json(JsonReader& reader) {
    return HistoryCodec<ApplicationUninstallOperationDetails>::read(reader);
}

// The same decoding, starting from a JsonContent value instead of a reader.
JsonResult<ApplicationUninstallOperationDetails> decode_application_uninstall_details_from_content(
    const JsonContent& content) {
    return HistoryCodec<ApplicationUninstallOperationDetails>::from_content(content);
}

}  // namespace sorrelbay::core::history
