/*
 * Maps core error codes to exit codes, converts platform errors into core errors, and prefixes
 * lower failure texts with context.
 */
#include "core/shared/core_error.hpp"

#include <array>

namespace sorrelbay::core {

std::uint8_t exit_code_for_core_error_code(CoreErrorCode code) noexcept {
    static constexpr std::array<std::uint8_t, 7> kExitCodes = {3, 5, 7, 3, 6, 3, 3};
    // The code's numeric value indexes the table, so Cancelled (2) gives 7; a value past the table
    // falls back to 3.
    const auto index = static_cast<std::size_t>(code);
    return index < kExitCodes.size() ? kExitCodes[index] : 3;
}

CoreError core_error_from_platform_error(platform::PlatformError error) {
    using platform::PlatformErrorCode;
    CoreError out;
    out.message = std::move(error.message);
    out.mutation_possible = error.mutation_possible;
    // Only ItemChanged changes the detail. Every other code keeps the core detail, and any
    // platform code not listed becomes PlatformFailure.
    out.detail = kCoreErrorDetailCore;
    switch (error.code) {
        case PlatformErrorCode::AccessDenied: out.code = CoreErrorCode::AccessDenied; break;
        case PlatformErrorCode::UserCancelled: out.code = CoreErrorCode::Cancelled; break;
        case PlatformErrorCode::ItemChanged:
            out.code = CoreErrorCode::Unavailable;
            out.detail = kCoreErrorDetailItemChanged;
            break;
        default: out.code = CoreErrorCode::PlatformFailure; break;
    }
    return out;
}

CoreError core_error_with_context(std::string_view context, std::string_view lower_text, CoreErrorCode code) {
    std::string message;
    // Reserves exactly the final length: the context, the two-character separator and the lower
    // text.
    message.reserve(context.size() + 2 + lower_text.size());
    message.append(context);
    message.append(": ");
    message.append(lower_text);
    return CoreError(std::move(message), code);
}

}  // namespace sorrelbay::core
