#pragma once

// Why a registered uninstall command was refused: a reason, a short word naming the failed check,
// the kind of target, and the Windows error code when a system call failed.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/io_error.hpp"

namespace sorrelbay::platform::native_uninstall {

// The values 0 to 10 are also the inventory record's `uninstaller_classification`.
enum class UninstallRejectionReason : std::uint8_t {
    CommandMissing,
    CommandUnreadable,
    InvalidCommand,
    RelativeExecutable,
    UnresolvedEnvironment,
    ExecutableMissing,
    ExecutableAccessDenied,
    ExecutableProbeFailed,
    InvalidExecutable,
    UnsupportedCommandHost,
    RegistrationConflict,
};

// "command_missing", "invalid_command", ...
std::string_view uninstall_rejection_reason_name(UninstallRejectionReason reason) noexcept;

// The words for the kind of target a rejection names.
namespace target_kind {
inline constexpr std::string_view kUnknown = "unknown";
inline constexpr std::string_view kNone = "none";
inline constexpr std::string_view kOther = "other";
inline constexpr std::string_view kExe = "exe";
inline constexpr std::string_view kBat = "bat";
inline constexpr std::string_view kCmd = "cmd";
inline constexpr std::string_view kPs1 = "ps1";
inline constexpr std::string_view kVbs = "vbs";
inline constexpr std::string_view kDll = "dll";
inline constexpr std::string_view kMsi = "msi";
}  // namespace target_kind

struct UninstallRejection {
    std::optional<std::uint32_t> native_code;
    // Static words: they outlive every rejection.
    std::string_view detail;
    std::string_view target_kind;
    UninstallRejectionReason reason = UninstallRejectionReason::InvalidCommand;

    friend bool operator==(const UninstallRejection&, const UninstallRejection&) = default;
};

inline UninstallRejection reject(UninstallRejectionReason reason, std::string_view detail, std::string_view kind) {
    return UninstallRejection{std::nullopt, detail, kind, reason};
}

// A failed metadata read: not found gives executable_missing, permission denied
// executable_access_denied, anything else executable_probe_failed; the system code, when there is
// one, becomes the native code.
UninstallRejection rejection_from_probe_failure(const IoError& error, std::string_view detail, std::string_view kind);

}  // namespace sorrelbay::platform::native_uninstall
