#pragma once

// The deep-cleanup history record of an apply or dry run: its summary members are always derived
// from its two parts (the rule cleanup and the application-leftover cleanup), also when two
// steps of one operation are joined.

#include <cstdint>
#include <string>

#include "core/history/operation_record.hpp"
#include "core/shared/core_error.hpp"

namespace sorrelbay::core::history {

inline constexpr std::string_view kIncompatibleMergeMessage =
    "deep-cleanup history merge received incompatible details";
inline constexpr std::string_view kDryRunMismatchMessage = "deep-cleanup history steps disagree on dry-run mode";

// Counts, byte totals and outcome from the details; releasedBytes is always present. Cannot fail.
OperationRecord build_deep_cleanup_record(std::string operation_id, std::uint64_t started_at_ms,
                                          std::uint64_t finished_at_ms, bool dry_run,
                                          DeepCleanupOperationDetails details);

// Joins a stored record and a new one of the same operation: each part from the new record when
// it has it, else from the stored one; the times span both; the summary is derived again.
CoreResult<OperationRecord> merge_deep_cleanup_records(OperationRecord stored, OperationRecord incoming);

}  // namespace sorrelbay::core::history
