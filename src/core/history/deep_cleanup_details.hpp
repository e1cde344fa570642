/*
 * Declares the deep-cleanup payload as two optional parts, each made of selected ids, a stored
 * expected byte total and per-item action results, and fixes the stored names of their
 * enumerations. The rule part reuses CleanupActionResult and its enumerations from the cleanup
 * contract, so the HistoryEnum specializations here decide how those contract values are spelled
 * in history. ApplicationActionStatus is also used by the uninstall payload, whose header includes
 * this one.
 */
#pragma once

// Payload of a deepCleanup history record: the rule cleanup of an apply and, written by the
// desktop edition, the cleanup of application leftovers.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/history_enum.hpp"
#include "core/cleanup/contract/action_result.hpp"

namespace sorrelbay::core::history {

using cleanup::CleanupActionKind;
using cleanup::CleanupActionResult;
using cleanup::CleanupActionStatus;
using cleanup::CleanupReasonCode;

// One enumeration serves leftover and uninstall action results: same names, order and reading.
enum class ApplicationActionStatus : std::uint8_t { Previewed, Completed, Cancelled, Failed };

// The accepted table below numbers these by position, so reordering means renumbering it.
enum class ApplicationLeftoverReason : std::uint8_t {
    CandidateChanged,
    OwnerReappeared,
    ApplicationRunning,
    PermanentDeleteFailed,
};

using ApplicationLeftoverActionStatus = ApplicationActionStatus;
using ApplicationUninstallActionStatus = ApplicationActionStatus;
using ApplicationLeftoverActionReason = ApplicationLeftoverReason;

// expectedBytes is stored, not summed from actions; build_deep_cleanup_record copies it as it
// stands.
struct CleanupOperationDetails {
    std::vector<std::string> selectedRuleIds;
    std::uint64_t expectedBytes = 0;
    std::vector<CleanupActionResult> actions;

    bool operator==(const CleanupOperationDetails&) const = default;
};

struct ApplicationLeftoverActionResult {
    std::string candidateId;
    std::string applicationIdentifier;
    std::string applicationName;
    ApplicationActionStatus status = ApplicationActionStatus::Previewed;
    std::optional<ApplicationLeftoverReason> reason;
    std::uint64_t expectedBytes = 0;
    std::uint64_t releasedBytes = 0;

    bool operator==(const ApplicationLeftoverActionResult&) const = default;
};

struct ApplicationLeftoverOperationDetails {
    std::vector<std::string> candidateIds;
    std::uint64_t expectedBytes = 0;
    std::vector<ApplicationLeftoverActionResult> actions;

    bool operator==(const ApplicationLeftoverOperationDetails&) const = default;
};

// An absent part means the step did not write it; a merge then takes that part from the other
// record.
struct DeepCleanupOperationDetails {
    std::optional<CleanupOperationDetails> cleanup;
    std::optional<ApplicationLeftoverOperationDetails> applicationLeftovers;

    bool operator==(const DeepCleanupOperationDetails&) const = default;
};

template <>
struct HistoryEnum<ApplicationActionStatus> {
    static constexpr std::array<std::string_view, 4> names{"previewed", "completed", "cancelled", "failed"};
    static constexpr auto accepted = accepted_from_names(names);
};

template <>
struct HistoryEnum<ApplicationLeftoverReason> {
    static constexpr std::array<std::string_view, 4> names{
        "candidateChanged", "ownerReappeared", "applicationRunning", "permanentDeleteFailed"};
    // The old name of the last reason is still read; it stands just before the name it maps to.
    static constexpr std::array<AcceptedName, 5> accepted{{
        {"candidateChanged", 0},
        {"ownerReappeared", 1},
        {"applicationRunning", 2},
        {"moveToTrashFailed", 3},
        {"permanentDeleteFailed", 3},
    }};
};

template <>
struct HistoryEnum<CleanupActionKind> {
    // Matched by position to CleanupActionKind's enumerators, so the order must follow that enum's
    // declaration.
    static constexpr std::array<std::string_view, 3> names{"delete", "command", "optimize"};
    static constexpr auto accepted = accepted_from_names(names);
};

template <>
struct HistoryEnum<CleanupActionStatus> {
    static constexpr std::array<std::string_view, 5> names{"blocked", "previewed", "completed", "partial", "failed"};
    static constexpr auto accepted = accepted_from_names(names);
};

template <>
struct HistoryEnum<CleanupReasonCode> {
    // build_deep_cleanup_record turns a cancelled reason code on any action into a Cancelled
    // record.
    static constexpr std::array<std::string_view, 8> names{
        "cancelled",       "runningProcesses", "itemsSkipped",       "requiredToolUnavailable",
        "preflightFailed", "executionFailed",  "verificationFailed", "cleanerUnavailable"};
    static constexpr auto accepted = accepted_from_names(names);
};

}  // namespace sorrelbay::core::history
