/*
 * Names platform error codes, and turns an IoError plus a context string into a PlatformError
 * whose message records the error's kind, OS code and display text.
 */
#include "platform/contracts/platform_error.hpp"

#include <array>

namespace sorrelbay::platform {

std::string_view platform_error_code_name(PlatformErrorCode code) noexcept {
    static constexpr std::array<std::string_view, 8> kNames = {
        "AccessDenied", "UserCancelled", "ItemChanged", "InvalidData",
        "InvalidPath",  "Io",            "OperationFailed", "Unsupported",
    };
    // A byte outside the eight names falls back to "OperationFailed" instead of reading past the
    // array.
    const auto index = static_cast<std::size_t>(code);
    return index < kNames.size() ? kNames[index] : std::string_view("OperationFailed");
}

PlatformError io_error_with_context(std::string_view context, const IoError& error) {
    std::string message;
    // Reserves room for the context and the display text, plus a fixed margin for the labels, the
    // kind name and the code text.
    message.reserve(context.size() + error.display().size() + 48);
    message.append(context);
    message.append(": kind=");
    message.append(io_error_kind_name(error.kind()));
    message.append(" os_code=");
    message.append(optional_os_code_text(error.os_code()));
    message.append(" error=");
    message.append(error.display());

    // Only permission errors, invalid input and invalid data get their own code; every other kind
    // stays Io.
    PlatformErrorCode code = PlatformErrorCode::Io;
    switch (error.kind()) {
        case IoErrorKind::PermissionDenied: code = PlatformErrorCode::AccessDenied; break;
        case IoErrorKind::InvalidInput:
        case IoErrorKind::InvalidData: code = PlatformErrorCode::InvalidData; break;
        default: break;
    }
    return PlatformError(std::move(message), code);
}

}  // namespace sorrelbay::platform
