// Member tables of the systemOptimization payload.

#include "core/history/history_codec.hpp"
#include "core/history/payload_decoding.hpp"

namespace sorrelbay::core::history {

// failureReason here is an OptimizationFailureReason, read by its enumeration names, not free
// text; failureReason and desiredOptimized are both read through optional_field.
template <>
struct HistoryRecord<SystemOptimizationHistoryItem> {
    using R = SystemOptimizationHistoryItem;
    static constexpr std::string_view name = "SystemOptimizationHistoryItem";
    static constexpr auto fields = std::tuple{
        required_field("settingId", &R::settingId),
        required_field("status", &R::status),
        optional_field("failureReason", &R::failureReason),
        optional_field("desiredOptimized", &R::desiredOptimized),
    };
};

// planId and restoration are both required here, though restoration has a default of false in the
// struct.
template <>
struct HistoryRecord<SystemOptimizationOperationDetails> {
    using R = SystemOptimizationOperationDetails;
    static constexpr std::string_view name = "SystemOptimizationOperationDetails";
    static constexpr auto fields = std::tuple{
        required_field("planId", &R::planId),
        required_field("restoration", &R::restoration),
        required_field("items", &R::items),
    };
};

// Reads the details at the reader's position through the tables above.
JsonResult<SystemOptimizationOperationDetails> decode_system_optimization_details_json(JsonReader& reader) {
    return HistoryCodec<SystemOptimizationOperationDetails>::read(reader);
}

// Decodes the same details from already parsed content rather than a reader.
JsonResult<SystemOptimizationOperationDetails> decode_system_optimization_details_from_content(
    const JsonContent& content) {
    return HistoryCodec<SystemOptimizationOperationDetails>::from_content(content);
}

}  // namespace sorrelbay::core::history
