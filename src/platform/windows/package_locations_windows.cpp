/*
 * Gathers where Scoop, Chocolatey, Steam, winget and the temporary directory are on this machine
 * into one PackageSourceLocations. Scoop roots come from three environment variables plus the
 * ProgramData folder. The Chocolatey root comes from the machine environment key in the registry,
 * with ProgramData as a further candidate. Steam's root comes from the current user's Steam key. A
 * lookup that fails is passed on as an empty optional to the helper that combines the candidates,
 * so it does not fail the whole call.
 */
#include <windows.h>

#include "platform/environment_paths.hpp"
#include "platform/known_folders.hpp"
#include "platform/package_locations.hpp"
#include "platform/windows/native_uninstall.hpp"
#include "platform/windows/registry_key_windows.hpp"

namespace sorrelbay::platform {

namespace {

constexpr char16_t kMachineEnvironmentKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr char16_t kSteamKey[] = u"SOFTWARE\\Valve\\Steam";

// Turns the known-folder lookup into an optional, dropping its error; any failed lookup gives
// nullopt.
std::optional<std::filesystem::path> program_data_folder() {
    auto folder = query_named_known_folder(KnownFolder::ProgramData, "ProgramData");
    if (!folder) return std::nullopt;
    return std::move(*folder);
}

// A key that cannot be opened and a value that cannot be read both give nullopt, so callers cannot
// tell the two apart.
std::optional<std::string> registry_text(HKEY root, std::u16string_view path, std::string_view name) {
    auto key = win::open_registry_key(root, path, KEY_READ);
    if (!key) return std::nullopt;
    return read_registry_text(**key, name);
}

}  // namespace

PackageSourceLocations current_package_source_locations() {
    PackageSourceLocations locations;
    // Looked up once and shared by the Scoop and Chocolatey candidates.
    const auto program_data = program_data_folder();
    locations.scoop_roots = scoop_roots_from(read_environment_path("SCOOP"), read_environment_path("SCOOP_GLOBAL"),
                                             read_environment_path("USERPROFILE"), program_data);
    locations.chocolatey_root =
        chocolatey_root_from(registry_text(HKEY_LOCAL_MACHINE, kMachineEnvironmentKey, "ChocolateyInstall"),
                             program_data);
    // The executable is derived only when a root was found; otherwise it stays empty.
    if (locations.chocolatey_root) locations.chocolatey_executable = chocolatey_executable_in(*locations.chocolatey_root);
    if (auto steam = win::open_registry_key(HKEY_CURRENT_USER, kSteamKey, KEY_READ)) {
        auto steam_path = read_registry_text(**steam, "SteamPath");
        // InstallPath is queried only when SteamPath is missing, so a present SteamPath always
        // wins.
        locations.steam_root = steam_root_from(steam_path, steam_path ? std::nullopt : read_registry_text(**steam, "InstallPath"));
    }
    locations.winget = native_uninstall::resolve_trusted_winget();
    locations.temporary_directory = temporary_directory();
    return locations;
}

}  // namespace sorrelbay::platform
