/*
 * Declares the payload of a system optimisation record: a plan, whether it restores settings, and
 * one item per setting with its outcome. Items reuse ChangeItemStatus from the startup header,
 * which is why that header is included. The failure reason is a closed enumeration with JSON
 * names, unlike the free text of the startup and privacy items.
 */
#pragma once

// Payload of a systemOptimization record: which settings were to be optimised or restored.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/history_enum.hpp"
#include "core/history/startup_management_details.hpp"

namespace sorrelbay::core::history {

// Its six names below stand in this same order.
enum class OptimizationFailureReason : std::uint8_t {
    SettingChanged,
    PermissionDenied,
    Unsupported,
    VerificationFailed,
    PlatformFailure,
    UserCancelled,
};

using SystemOptimizationFailureReason = OptimizationFailureReason;

// desiredOptimized may be absent, so a stored item need not say which direction its setting was
// meant to go.
struct SystemOptimizationHistoryItem {
    std::string settingId;
    ChangeItemStatus status = ChangeItemStatus::Unchanged;
    std::optional<OptimizationFailureReason> failureReason;
    std::optional<bool> desiredOptimized;

    bool operator==(const SystemOptimizationHistoryItem&) const = default;
};

// A stored record needs at least one item, settingId values distinct byte for byte, and no bytes
// expected or released.
struct SystemOptimizationOperationDetails {
    std::string planId;
    bool restoration = false;
    std::vector<SystemOptimizationHistoryItem> items;

    bool operator==(const SystemOptimizationOperationDetails&) const = default;
};

template <>
struct HistoryEnum<OptimizationFailureReason> {
    static constexpr std::array<std::string_view, 6> names{"settingChanged",     "permissionDenied",
                                                           "unsupported",        "verificationFailed",
                                                           "platformFailure",    "userCancelled"};
    static constexpr auto accepted = accepted_from_names(names);
};

}  // namespace sorrelbay::core::history
