#pragma once

// What one rule's action came to in an apply, with its three enumerations, the value form for the
// machine output.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/cleanup/requests/json_fields.hpp"

namespace sorrelbay::core::cleanup {

enum class CleanupActionKind : std::uint8_t {
    delete_,  // written "delete"
    command,
    optimize,
};

enum class CleanupActionStatus : std::uint8_t { blocked, previewed, completed, partial, failed };

enum class CleanupReasonCode : std::uint8_t {
    cancelled,
    runningProcesses,
    itemsSkipped,
    requiredToolUnavailable,
    preflightFailed,
    executionFailed,
    verificationFailed,
    cleanerUnavailable,
};

// A deleting cleaner's status and reason from its counters: a cancellation leaves it partial when
// something was affected, else blocked; failed items leave it partial when something was affected,
// else failed (itemsSkipped); otherwise it completed.
struct CleanupOutcome {
    CleanupActionStatus status = CleanupActionStatus::completed;
    std::optional<CleanupReasonCode> reason;
};
CleanupOutcome cleanup_outcome_from_counters(bool cancelled, std::uint64_t affected, std::uint64_t failed) noexcept;

std::string_view cleanup_action_kind_name(CleanupActionKind value) noexcept;
std::string_view cleanup_action_status_name(CleanupActionStatus value) noexcept;
std::string_view cleanup_reason_code_name(CleanupReasonCode value) noexcept;

struct CleanupActionResult {
    std::string rule_id;
    CleanupActionKind action_kind = CleanupActionKind::delete_;
    CleanupActionStatus status = CleanupActionStatus::failed;
    std::optional<CleanupReasonCode> reason_code;
    std::uint64_t bytes_expected = 0;
    std::uint64_t released_bytes = 0;
    std::uint64_t affected_item_count = 0;
    std::uint64_t failed_item_count = 0;
    std::vector<std::string> running_processes;

    bool operator==(const CleanupActionResult&) const = default;
};

// What a cleaner's run came to, counted as it went.
struct CleanupCounters {
    std::uint64_t bytes_expected = 0;
    std::uint64_t released_bytes = 0;
    std::uint64_t affected_items = 0;
    std::uint64_t failed_items = 0;
    bool cancelled = false;
};

// A dry run's result: previewed, with the bytes and items a run would remove.
CleanupActionResult previewed_cleanup_result(std::string_view rule_id, CleanupActionKind kind,
                                             std::uint64_t bytes_expected, std::uint64_t items);

// A run's result: its counters, with the status and reason cleanup_outcome_from_counters gives them.
CleanupActionResult counted_cleanup_result(std::string_view rule_id, CleanupActionKind kind,
                                           const CleanupCounters& counters);

// ---- JSON value form ----

JsonResult<nlohmann::json> serialize_cleanup_action_result_value(const CleanupActionResult& result);
JsonResult<nlohmann::json> serialize_action_kind(CleanupActionKind value);
JsonResult<nlohmann::json> serialize_action_status_value(CleanupActionStatus value);
JsonResult<nlohmann::json> serialize_reason_code_value(CleanupReasonCode value);
JsonResult<nlohmann::json> serialize_cleanup_action_result_list(const std::vector<CleanupActionResult>& results);

JsonFieldResult serialize_action_kind_field(nlohmann::json& object, std::string_view key, CleanupActionKind value);
JsonFieldResult serialize_cleanup_status_field(nlohmann::json& object, std::string_view key,
                                               CleanupActionStatus value);
JsonFieldResult serialize_optional_reason_code_field(nlohmann::json& object, std::string_view key,
                                                     std::optional<CleanupReasonCode> value);
JsonFieldResult serialize_cleanup_action_result_list_field(nlohmann::json& object, std::string_view key,
                                                           const std::vector<CleanupActionResult>& results);

}  // namespace sorrelbay::core::cleanup
