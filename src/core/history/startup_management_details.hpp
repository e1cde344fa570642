/*
 * Declares the payload of a startup management record and the shared item status enumeration. Each
 * item names a sign-in entry with its state before and the state wanted, its outcome and an
 * optional failure text. The decoding tables of startupManagement refer to these members, and
 * check_startup_management_consistency requires distinct itemId values and no bytes on the record.
 * ChangeItemStatus is also the status of a system-optimisation item, so its names reach both
 * payloads.
 */
#pragma once

// Payload of a startupManagement record: which sign-in entries were to change, and how each ended.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/history_enum.hpp"

namespace sorrelbay::core::history {

// Unknown is the default for both states of a new item.
enum class StartupItemState : std::uint8_t { Enabled, Disabled, Removed, Unknown };

// One enumeration serves the startup item and the system-optimisation item.
enum class ChangeItemStatus : std::uint8_t { Changed, Unchanged, Failed };

using StartupItemStatus = ChangeItemStatus;
using SystemOptimizationItemStatus = ChangeItemStatus;

struct StartupHistoryItem {
    std::string itemId;
    std::string displayName;
    StartupItemState previousState = StartupItemState::Unknown;
    StartupItemState desiredState = StartupItemState::Unknown;
    ChangeItemStatus status = ChangeItemStatus::Unchanged;
    std::optional<std::string> failureReason;

    bool operator==(const StartupHistoryItem&) const = default;
};

// planId may be absent here; items must be non-empty and distinct by itemId in a stored record.
struct StartupManagementOperationDetails {
    std::optional<std::string> planId;
    std::vector<StartupHistoryItem> items;

    bool operator==(const StartupManagementOperationDetails&) const = default;
};

template <>
struct HistoryEnum<StartupItemState> {
    // One name per enumerator in declaration order.
    static constexpr std::array<std::string_view, 4> names{"enabled", "disabled", "removed", "unknown"};
    static constexpr auto accepted = accepted_from_names(names);
};

template <>
struct HistoryEnum<ChangeItemStatus> {
    static constexpr std::array<std::string_view, 3> names{"changed", "unchanged", "failed"};
    static constexpr auto accepted = accepted_from_names(names);
};

}  // namespace sorrelbay::core::history
