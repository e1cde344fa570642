#pragma once

// Reading history.json: the document, its records and each record's tagged details. The first
// error ends the whole decode; its text is the message followed by " at line L column C".

#include <string_view>

#include "core/history/operation_record.hpp"
#include "base/json/json_content.hpp"
#include "base/json/json_reader.hpp"

namespace sorrelbay::core::history {

// The whole file text; only whitespace may follow the document.
util::json::JsonResult<HistoryDocument> parse_history_document_json(std::string_view text);

util::json::JsonResult<HistoryDocument> decode_history_document_json(util::json::JsonReader& reader);
util::json::JsonResult<OperationRecord> decode_operation_record_json(util::json::JsonReader& reader);

// {type, payload} in either order (a payload before its type is buffered first), or
// [type, payload].
util::json::JsonResult<OperationDetails> decode_operation_details_json(util::json::JsonReader& reader);

// The value of `type`: a category name, or a one-key object naming it with null as value.
util::json::JsonResult<OperationCategory> decode_operation_details_tag_json(util::json::JsonReader& reader);
// The first element of the array form: a category name as a JSON string only.
util::json::JsonResult<OperationCategory> decode_operation_category_identifier_json(util::json::JsonReader& reader);

util::json::JsonResult<OperationDetails> decode_operation_details_payload_json(OperationCategory category,
                                                                               util::json::JsonReader& reader);
// The error has no position; the caller adds its own.
util::json::JsonResult<OperationDetails> decode_buffered_operation_details(OperationCategory category,
                                                                           const util::json::JsonContent& payload);

}  // namespace sorrelbay::core::history
