#pragma once

// The user's folders and the application data directory. Every call asks the system afresh;
// nothing is cached and no directory is created.
//
// Windows: the known-folder lookups. Linux: the profile is HOME (else the password database), the
// data base comes from XDG_DATA_HOME (default ~/.local/share) and the cache base from
// XDG_CACHE_HOME (default ~/.cache); folders with no linux meaning answer "unavailable on this
// platform".

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/contracts/platform_error.hpp"

namespace sorrelbay::platform {

enum class KnownFolder : std::uint8_t {
    Profile,
    RoamingAppData,
    LocalAppData,
    ProgramFiles,
    ProgramFilesX86,
    ProgramData,
};

struct WindowsUserFolders {
    std::filesystem::path profile;
    std::filesystem::path temp;
    std::filesystem::path local_app_data;
    // The local folder, then the roaming one unless it is written exactly the same.
    std::vector<std::filesystem::path> app_data_roots;
};

struct ApplicationDataDirectories {
    std::filesystem::path data_base;
    std::filesystem::path cache_base;
};

std::optional<std::filesystem::path> known_folder_profile();
std::optional<std::filesystem::path> known_folder_roaming_app_data();
std::optional<std::filesystem::path> known_folder_local_app_data();

// "Windows <name> lookup failed code=<HRESULT>" or "Windows <name> path is not valid UTF-16".
Result<std::filesystem::path, PlatformError> query_named_known_folder(KnownFolder folder, std::string_view display_name);

// Program Files, then Program Files (x86) unless it is the same path.
Result<std::vector<std::filesystem::path>, PlatformError> resolve_program_files_folders();

Result<std::filesystem::path, PlatformError> resolve_windows_directory();

Result<WindowsUserFolders, PlatformError> resolve_windows_user_folders();

// The user's folders on either target. Windows: resolve_windows_user_folders. Linux: the profile
// is the home directory ("user home directory is unavailable" without one), the local application
// data folder the parent of the XDG data base, followed by the parent of the XDG cache base when
// that is another place.
Result<WindowsUserFolders, PlatformError> resolve_user_folders();

// The user's profile folder the cleanup policies measure roots against. Windows: the profile of
// resolve_windows_user_folders, failing as it does. Linux: the home directory when it is absolute,
// else "user home directory is unavailable".
Result<std::filesystem::path, PlatformError> resolve_user_profile();

// Both bases set to the local application data folder joined with `name`.
Result<ApplicationDataDirectories, PlatformError> join_local_app_data_path(std::string_view name);

// Refuses an empty identifier, one with "\" or "/", and "." or "..".
Result<ApplicationDataDirectories, PlatformError> resolve_application_data_directory(std::string_view identifier);

// SystemDrive (else "C:") followed by "\"; used as given.
std::filesystem::path system_drive_root();

// The identifier check shared by both targets.
bool is_valid_application_identifier(std::string_view identifier) noexcept;

// Two paths written the same, component by component (letter case counts; a trailing separator
// does not).
bool paths_written_equal(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace sorrelbay::platform
