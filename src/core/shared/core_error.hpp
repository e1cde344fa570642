#pragma once

// The one error value of the platform-neutral core. Its code decides the process exit code.

#include <cstdint>
#include <string>

#include "base/result.hpp"
#include "platform/contracts/platform_error.hpp"

namespace sorrelbay::core {

enum class CoreErrorCode : std::uint8_t {
    InvalidRequest = 0,
    Conflict = 1,
    Cancelled = 2,
    Unavailable = 3,
    AccessDenied = 4,
    HistoryFailure = 5,
    PlatformFailure = 6,
};

inline constexpr std::uint8_t kCoreErrorDetailCore = 6;
inline constexpr std::uint8_t kCoreErrorDetailItemChanged = 2;

struct CoreError {
    std::string message;
    bool mutation_possible = false;
    CoreErrorCode code = CoreErrorCode::Unavailable;
    std::uint8_t detail = kCoreErrorDetailCore;

    CoreError() = default;
    CoreError(std::string msg, CoreErrorCode c) : message(std::move(msg)), code(c) {}

    // The text form is the message alone: no code, no prefix.
    const std::string& text() const noexcept { return message; }
};

// Exit code the front end gives each code: 3, 5, 7, 3, 6, 3, 3.
std::uint8_t exit_code_for_core_error_code(CoreErrorCode code) noexcept;

CoreError core_error_from_platform_error(platform::PlatformError error);

// Wraps a lower failure: "<context>: <lower text>", under the new code.
CoreError core_error_with_context(std::string_view context, std::string_view lower_text, CoreErrorCode code);

template <typename T>
using CoreResult = Result<T, CoreError>;

}  // namespace sorrelbay::core
