#pragma once

// The history record in the machine output of an apply: the same members, names and values as in
// history.json, as a JSON value tree (whose objects order their members by key bytes).

#include <nlohmann/json_fwd.hpp>

#include "core/cleanup/apply/execution_result.hpp"
#include "core/cleanup/requests/json_fields.hpp"
#include "core/history/operation_record.hpp"

namespace sorrelbay::core::history {

cleanup::JsonResult<nlohmann::json> operation_record_to_json_value(const OperationRecord& record);
// {type: category name, payload: the payload record}.
cleanup::JsonResult<nlohmann::json> operation_details_to_json_value(const OperationDetails& details);

// The serializer the execution result takes for its `record` member.
cleanup::OperationRecordSerializer operation_record_serializer();

}  // namespace sorrelbay::core::history
