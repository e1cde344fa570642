#pragma once

// The failure of a native operation of the uninstall layer. Its text is the kind's word alone.

#include <cstdint>
#include <optional>
#include <string_view>

namespace sorrelbay::platform::native_uninstall {

enum class NativeUninstallErrorKind : std::uint8_t {
    Unsupported,
    RequiresElevation,
    UserCancelled,
    RegistrationChanged,
    RemovalUnconfirmed,
    LaunchUnconfirmed,
    NativeFailure,
    NativeFailureAfterRemoval,
};

struct NativeUninstallError {
    NativeUninstallErrorKind kind = NativeUninstallErrorKind::NativeFailure;
    // Only with the last three kinds.
    std::optional<std::uint32_t> native_code;

    friend bool operator==(const NativeUninstallError&, const NativeUninstallError&) = default;
};

// "unsupported", "requires_elevation", ..., "native_failure_after_removal".
std::string_view native_uninstall_error_text(const NativeUninstallError& error) noexcept;

}  // namespace sorrelbay::platform::native_uninstall
