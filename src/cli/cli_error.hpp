#pragma once

// A failure of the front end as the renderers receive it, and the conversions from the lower
// layers' errors. The exit code is also the "code" of a machine error report.

#include <cstdint>
#include <string>

#include "core/shared/core_error.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::cli {

// Exit codes of the process.
inline constexpr std::uint8_t kExitSuccess = 0;
inline constexpr std::uint8_t kExitUsage = 2;
inline constexpr std::uint8_t kExitFailure = 3;
inline constexpr std::uint8_t kExitConfirmationUnavailable = 4;
inline constexpr std::uint8_t kExitBusy = 5;
inline constexpr std::uint8_t kExitPathSafety = 6;
inline constexpr std::uint8_t kExitCancelled = 7;
inline constexpr std::uint8_t kExitFailedItems = 8;

struct CliError {
    std::string message;  // without the "SorrelBay CLI failed: " prefix
    std::uint8_t exit_code = kExitFailure;
};

// The message alone; the exit code by the error's class (3, 5, 7, 3, 6, 3, 3 for classes 0 to 6).
CliError cli_error_from_core_error(core::CoreError error);

// The error's own text; 6 for "permission denied", otherwise 3.
CliError cli_error_from_io_error(const platform::IoError& error);

}  // namespace sorrelbay::cli
