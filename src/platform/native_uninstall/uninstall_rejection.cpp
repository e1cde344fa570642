/*
 * Maps rejection reasons to their words and turns a failed file-system probe into a rejection that
 * carries the OS error code.
 */
#include "platform/native_uninstall/uninstall_rejection.hpp"

#include <array>

namespace sorrelbay::platform::native_uninstall {

std::string_view uninstall_rejection_reason_name(UninstallRejectionReason reason) noexcept {
    // The table is indexed by the enum's value, so its order must follow UninstallRejectionReason
    // exactly. An out-of-range value reads as "invalid_command".
    static constexpr std::array<std::string_view, 11> kNames = {
        "command_missing",          "command_unreadable",       "invalid_command",
        "relative_executable",      "unresolved_environment",   "executable_missing",
        "executable_access_denied", "executable_probe_failed",  "invalid_executable",
        "unsupported_command_host", "registration_conflict",
    };
    const auto index = static_cast<std::size_t>(reason);
    return index < kNames.size() ? kNames[index] : std::string_view("invalid_command");
}

UninstallRejection rejection_from_probe_failure(const IoError& error, std::string_view detail, std::string_view kind) {
    // Any error kind other than not found or permission denied stays executable_probe_failed.
    UninstallRejectionReason reason = UninstallRejectionReason::ExecutableProbeFailed;
    if (error.kind() == IoErrorKind::NotFound) {
        reason = UninstallRejectionReason::ExecutableMissing;
    } else if (error.kind() == IoErrorKind::PermissionDenied) {
        reason = UninstallRejectionReason::ExecutableAccessDenied;
    }
    UninstallRejection rejection = reject(reason, detail, kind);
    // When the error has an OS code, it is cast to 32 bits and stored as native_code; detail and
    // kind are kept as given.
    if (const auto code = error.os_code()) rejection.native_code = static_cast<std::uint32_t>(*code);
    return rejection;
}

}  // namespace sorrelbay::platform::native_uninstall
