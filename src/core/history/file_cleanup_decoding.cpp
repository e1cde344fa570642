// Member tables of the payload shared by the largeFileCleanup and duplicateFileCleanup records.

#include "core/history/history_codec.hpp"
#include "core/history/payload_decoding.hpp"

namespace sorrelbay::core::history {

template <>
struct HistoryRecord<FileCleanupHistoryItem> {
    using R = FileCleanupHistoryItem;
    static constexpr std::string_view name = "FileCleanupHistoryItem";
    // Each item is a path and its status, both required.
    static constexpr auto fields = std::tuple{
        required_field("path", &R::path),
        required_field("status", &R::status),
    };
};

template <>
struct HistoryRecord<FileCleanupOperationDetails> {
    using R = FileCleanupOperationDetails;
    static constexpr std::string_view name = "FileCleanupOperationDetails";
    // omittedItemCount is stored beside items; nothing here checks it against the length of the
    // item list.
    static constexpr auto fields = std::tuple{
        required_field("items", &R::items),
        required_field("omittedItemCount", &R::omittedItemCount),
    };
};

// One table serves both record kinds; this reads from the reader's current position.
JsonResult<FileCleanupOperationDetails> decode_file_cleanup_details_json(JsonReader& reader) {
    return HistoryCodec<FileCleanupOperationDetails>::read(reader);
}

// The same decoding, starting from a JsonContent value instead of a reader.
JsonResult<FileCleanupOperationDetails> decode_file_cleanup_details_from_content(const JsonContent& content) {
    return HistoryCodec<FileCleanupOperationDetails>::from_content(content);
}

}  // namespace sorrelbay::core::history
