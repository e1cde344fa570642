/*
 * Decodes the top of history.json: a HistoryDocument made of a schema version and a list of
 * OperationRecord. The document is accepted as an object with exactly the keys schemaVersion and
 * records, or as an array holding them in that order. visit_json_record is given both readers and
 * calls the one for the form it meets. Records go through HistoryCodec<OperationRecord>, driven by
 * the field table here, whose details member is handed to decode_operation_details_json.
 * parse_history_document_json runs all this over the whole text with one reader and then calls
 * finish.
 */
#include <array>

#include "core/history/history_codec.hpp"
#include "core/history/history_decoding.hpp"
#include "base/json/json_record.hpp"

namespace sorrelbay::core::history {

template <>
struct HistoryCodec<OperationDetails> {
    // Streaming only: the details member of a record is read by the tagged decoder, which may
    // itself buffer a payload seen before its type.
    static JsonResult<OperationDetails> read(JsonReader& reader) { return decode_operation_details_json(reader); }
};

// Declared order fixes the element order of the array form and which key is reported first when
// several are missing. With no defaulted member, an array form with fewer than fourteen elements
// fails with an invalid-length error.
template <>
struct HistoryRecord<OperationRecord> {
    using R = OperationRecord;
    static constexpr std::string_view name = "OperationRecord";
    static constexpr auto fields = std::tuple{
        required_field("schemaVersion", &R::schemaVersion),
        required_field("operationId", &R::operationId),
        required_field("category", &R::category),
        required_field("startedAtMs", &R::startedAtMs),
        required_field("finishedAtMs", &R::finishedAtMs),
        required_field("outcome", &R::outcome),
        required_field("dryRun", &R::dryRun),
        required_field("selectedItemCount", &R::selectedItemCount),
        required_field("affectedItemCount", &R::affectedItemCount),
        required_field("expectedBytes", &R::expectedBytes),
        optional_field("releasedBytes", &R::releasedBytes),
        required_field("releasedBytesIsEstimate", &R::releasedBytesIsEstimate),
        required_field("failedItemCount", &R::failedItemCount),
        required_field("details", &R::details),
    };
};

namespace {

// Index 0 and 1 pick the branch taken after the colon in read_document_object.
constexpr std::array<std::string_view, 2> kDocumentKeys{"schemaVersion", "records"};
constexpr std::string_view kDocumentExpectation = "struct HistoryDocument";
constexpr std::string_view kDocumentLengthExpectation = "struct HistoryDocument with 2 elements";

// The top level refuses keys it does not know, unlike the records inside it.
JsonResult<HistoryDocument> read_document_object(json::JsonObjectAccess& access) {
    HistoryDocument document;
    std::array<bool, 2> seen{};
    while (true) {
        auto more = json::json_map_has_next_key(access);
        if (!more) return Unexpected(std::move(more).error());
        if (!*more) break;
        auto key = json::read_json_key(access.reader);
        if (!key) return Unexpected(std::move(key).error());
        // Ends at 2 for an unknown key, which is refused outright rather than skipped.
        std::size_t index = 0;
        while (index < kDocumentKeys.size() && kDocumentKeys[index] != *key) ++index;
        if (index == kDocumentKeys.size()) {
            return Unexpected(access.reader.data_error_here(
                json::json_unknown_field_message(*key, kDocumentKeys.data(), kDocumentKeys.size())));
        }
        if (seen[index]) {
            return Unexpected(access.reader.data_error_here(json::json_duplicate_field_message(kDocumentKeys[index])));
        }
        seen[index] = true;
        // The colon is read only once the key is known and new, so a duplicate or unknown key
        // errors at the key itself.
        if (auto colon = access.reader.expect_colon(); !colon) return Unexpected(std::move(colon).error());
        if (index == 0) {
            auto version = json::read_history_json_u32(access.reader);
            if (!version) return Unexpected(std::move(version).error());
            document.schemaVersion = *version;
        } else {
            auto records = json::read_json_list(access.reader, decode_operation_record_json);
            if (!records) return Unexpected(std::move(records).error());
            document.records = std::move(*records);
        }
    }
    // Both keys are required; with {"records": []} the error is a missing schemaVersion, placed at
    // the reader's position before the closing brace.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (!seen[i]) {
            return Unexpected(access.reader.error_at(access.reader.position(), json::JsonErrorCategory::Data,
                                                     json::json_missing_field_message(kDocumentKeys[i])));
        }
    }
    return document;
}

JsonResult<HistoryDocument> read_document_array(json::JsonArrayAccess& access) {
    HistoryDocument document;
    auto more = json::json_seq_has_next_element(access);
    if (!more) return Unexpected(std::move(more).error());
    // [] fails at length 0 and [1] at length 1; these errors carry no position of their own.
    if (!*more) return Unexpected(history_error(json::json_invalid_length_message(0, kDocumentLengthExpectation)));
    auto version = json::read_history_json_u32(access.reader);
    if (!version) return Unexpected(std::move(version).error());
    document.schemaVersion = *version;
    more = json::json_seq_has_next_element(access);
    if (!more) return Unexpected(std::move(more).error());
    if (!*more) return Unexpected(history_error(json::json_invalid_length_message(1, kDocumentLengthExpectation)));
    auto records = json::read_json_list(access.reader, decode_operation_record_json);
    if (!records) return Unexpected(std::move(records).error());
    document.records = std::move(*records);
    // Elements after the second are not consumed here.
    return document;
}

}  // namespace

JsonResult<OperationRecord> decode_operation_record_json(JsonReader& reader) {
    return HistoryCodec<OperationRecord>::read(reader);
}

JsonResult<HistoryDocument> decode_history_document_json(JsonReader& reader) {
    return json::visit_json_record(reader, kDocumentExpectation, read_document_object, read_document_array);
}

JsonResult<HistoryDocument> parse_history_document_json(std::string_view text) {
    JsonReader reader(text);
    auto document = decode_history_document_json(reader);
    // A decode error returns before finish, so trailing text is checked only on a good document.
    if (!document) return document;
    if (auto finished = reader.finish(); !finished) return Unexpected(std::move(finished).error());
    return document;
}

}  // namespace sorrelbay::core::history
