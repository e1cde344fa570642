/*
 * Maps an error kind to its word by the enum's numeric value; the array order must follow the
 * enum, and a value outside the array reads as native_failure.
 */
#include "platform/native_uninstall/native_uninstall_error.hpp"

#include <array>

namespace sorrelbay::platform::native_uninstall {

std::string_view native_uninstall_error_text(const NativeUninstallError& error) noexcept {
    static constexpr std::array<std::string_view, 8> kWords = {
        "unsupported",         "requires_elevation", "user_cancelled", "registration_changed",
        "removal_unconfirmed", "launch_unconfirmed", "native_failure", "native_failure_after_removal",
    };
    const auto index = static_cast<std::size_t>(error.kind);
    return index < kWords.size() ? kWords[index] : std::string_view("native_failure");
}

}  // namespace sorrelbay::platform::native_uninstall
