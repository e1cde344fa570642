#pragma once

// The error record of the platform layer.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/io_error.hpp"

namespace sorrelbay::platform {

enum class PlatformErrorCode : std::uint8_t {
    AccessDenied = 0,
    UserCancelled = 1,
    ItemChanged = 2,
    InvalidData = 3,
    InvalidPath = 4,
    Io = 5,
    OperationFailed = 6,
    Unsupported = 7,
};

std::string_view platform_error_code_name(PlatformErrorCode code) noexcept;

struct PlatformError {
    std::string message;
    bool mutation_possible = false;
    PlatformErrorCode code = PlatformErrorCode::OperationFailed;

    PlatformError() = default;
    PlatformError(std::string msg, PlatformErrorCode c) : message(std::move(msg)), code(c) {}

    // The text form is the message alone.
    const std::string& text() const noexcept { return message; }
};

// "<context>: kind=<Kind> os_code=<Some(N)|None> error=<display>", classified by the kind.
PlatformError io_error_with_context(std::string_view context, const IoError& error);

}  // namespace sorrelbay::platform
