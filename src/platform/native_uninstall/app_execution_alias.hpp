#pragma once

// The App Execution Alias behind the user's winget.exe: its reparse data decoded, and the checks
// that make the alias's target the genuine winget of the App Installer package. Pure, so both
// targets test them with byte fixtures.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/windows_path_identity.hpp"

namespace sorrelbay::platform::native_uninstall {

inline constexpr std::uint32_t kAppExecutionLinkTag = 0x8000001B;
inline constexpr std::string_view kWingetPackageFamilyName = "Microsoft.DesktopAppInstaller_8wekyb3d8bbwe";
inline constexpr std::string_view kWingetApplicationUserModelId = "Microsoft.DesktopAppInstaller_8wekyb3d8bbwe!winget";

struct AppExecutionAlias {
    std::string package_family_name;
    std::string application_user_model_id;
    std::string target_path;
};

// The UTF-16 units cut at every 0 unit (the piece after the last one counts, even empty), each
// decoded strictly; none when any piece is not valid UTF-16.
std::optional<std::vector<std::string>> collect_texts_if_all_present(std::u16string_view units);

// The reparse data as the reparse-point query returns it: the App Execution Link tag, a data
// length of at least 4 that is even and fits, version 3, then at least three strings.
std::optional<AppExecutionAlias> decode_app_execution_alias(std::span<const std::uint8_t> data);

// The target lies exactly two levels below the Program Files folder's WindowsApps: in the App
// Installer package directory, named winget.exe. Compared by path keys.
bool is_trusted_winget_target(std::string_view target, std::string_view program_files,
                              const core::windows_paths::FinalPathResolver& resolver = {});

// The alias's target, as stored, when the alias is App Installer's winget alias with a trusted
// target below `program_files`.
std::optional<std::string> trusted_winget_target(const AppExecutionAlias& alias, std::string_view program_files,
                                                 const core::windows_paths::FinalPathResolver& resolver = {});

}  // namespace sorrelbay::platform::native_uninstall
