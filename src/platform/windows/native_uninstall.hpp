#pragma once

// The system's side of the uninstall classification: the system directory, the trusted Windows
// PowerShell and winget, the probes the classification reads the machine through, and the pin of
// a registration with those probes.

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "platform/native_uninstall/native_uninstall_error.hpp"
#include "platform/native_uninstall/uninstall_probes.hpp"
#include "platform/native_uninstall/uninstaller_pin.hpp"

namespace sorrelbay::platform::native_uninstall {

// native_failure with the system's error code when the query fails or answers more than 32767
// units.
Result<std::filesystem::path, NativeUninstallError> query_system_directory();

// <system directory>\WindowsPowerShell\v1.0\powershell.exe when, links followed, it is a regular
// file; `unsupported` otherwise.
Result<std::filesystem::path, NativeUninstallError> resolve_windows_powershell();

// The target of the user's winget App Execution Alias when the alias is App Installer's and the
// target is App Installer's winget.exe below Program Files\WindowsApps; none otherwise.
std::optional<std::filesystem::path> resolve_trusted_winget();

// The same for the alias at `alias_path` and the given Program Files folder. An alias path that is
// not on a local drive is never opened.
std::optional<std::filesystem::path> trusted_winget_behind_alias(const std::filesystem::path& alias_path,
                                                                 const std::filesystem::path& program_files);

UninstallProbes system_uninstall_probes();

RegisteredUninstallerPinResult pin_registered_uninstaller(std::string_view command, std::string_view key_name,
                                                          bool machine_scope);

}  // namespace sorrelbay::platform::native_uninstall
