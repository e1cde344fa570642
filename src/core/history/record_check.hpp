#pragma once

// Whether one record may stay in the history: the store runs this on every new record before it
// appends it and on every record of a loaded file. Only the record itself is looked at.

#include <string_view>

#include "core/history/operation_record.hpp"
#include "core/shared/core_error.hpp"

namespace sorrelbay::core::history {

inline constexpr std::string_view kUnsupportedRecordMessage =
    "cleanup history contains an unsupported operation record";
inline constexpr std::string_view kInconsistentMetadataMessage =
    "cleanup history contains inconsistent operation metadata";
inline constexpr std::string_view kEstimateWithMeasuredBytesMessage =
    "estimated history records must not claim measured released bytes";

// The first broken rule, in this order: schema version 2; the details alternative named by the
// category; an estimate claims no measured released bytes; the category's own agreement of
// counts and details. The error is a history failure carrying that rule's message.
CoreResult<void> validate_history_record(const OperationRecord& record);

// The store's error record: history failure class with the given message.
CoreError history_store_error(std::string message);

}  // namespace sorrelbay::core::history
