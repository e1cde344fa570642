#pragma once

// The decision behind an uninstall registration's pin: which of five recognised forms its
// uninstall command has, or why it is refused. Starts nothing and changes nothing; it reads the
// command, the environment, file metadata, canonical paths, the user's folders and the winget
// alias through the probes.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.hpp"
#include "platform/native_uninstall/rundll32_uninstaller.hpp"
#include "platform/native_uninstall/uninstall_probes.hpp"
#include "platform/native_uninstall/uninstall_rejection.hpp"
#include "platform/native_uninstall/user_powershell_script.hpp"

namespace sorrelbay::platform::native_uninstall {

// The index is handed to the inventory; the name is hashed into the pin.
enum class RegisteredUninstallerKind : std::uint8_t {
    Executable,
    BatchScript,
    Rundll32,
    UserPowerShellScript,
    WingetProduct,
};

// "executable", "batch-script", "rundll32", "user-powershell-script", "winget-product".
std::string_view registered_uninstaller_kind_name(RegisteredUninstallerKind kind) noexcept;

// An .exe, .bat or .cmd program: the expanded executable (absolute, not canonicalised) and the
// split command's arguments (trimmed, not expanded).
struct ExecutableUninstaller {
    std::string executable;
    std::string arguments;

    friend bool operator==(const ExecutableUninstaller&, const ExecutableUninstaller&) = default;
};

struct WingetProductUninstaller {
    std::string product_code;  // as written in the command

    friend bool operator==(const WingetProductUninstaller&, const WingetProductUninstaller&) = default;
};

struct RegisteredUninstaller {
    RegisteredUninstallerKind kind = RegisteredUninstallerKind::Executable;
    std::variant<ExecutableUninstaller, Rundll32Uninstaller, UserPowerShellScript, WingetProductUninstaller> payload;

    friend bool operator==(const RegisteredUninstaller&, const RegisteredUninstaller&) = default;
};

using RegisteredUninstallerClassification = Result<RegisteredUninstaller, UninstallRejection>;

// `key_name` is the registration's subkey name as read; `machine_scope` is true for the
// machine-wide Uninstall keys.
RegisteredUninstallerClassification classify_registered_uninstaller(std::string_view command,
                                                                    std::string_view key_name, bool machine_scope,
                                                                    const UninstallProbes& probes);

// The target kind word of the path's extension: "none", "other", or one of "exe", "bat", "cmd",
// "ps1", "vbs", "dll", "msi".
std::string_view classify_target_extension(std::string_view path);

// Characters cmd.exe interprets in a batch script's arguments: & | < > ^ % ! ( ) and the double
// quote, which changes what the others mean.
bool has_batch_metacharacter(std::string_view arguments) noexcept;

}  // namespace sorrelbay::platform::native_uninstall
