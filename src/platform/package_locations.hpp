#pragma once

// Where the package managers keep their data: the Scoop roots of the user and the machine, the
// Chocolatey root and its command-line program, Steam's installation directory, the trusted winget
// and the temporary directory its export goes to. Nothing that cannot be resolved is an error: it
// is simply absent.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorrelbay::platform {

enum class ScoopScope : std::uint8_t { CurrentUser = 0, Machine = 1 };

struct ScoopRoot {
    std::filesystem::path path;
    ScoopScope scope = ScoopScope::CurrentUser;

    friend bool operator==(const ScoopRoot&, const ScoopRoot&) = default;
};

// "current-user" or "machine".
std::string_view scoop_scope_text(ScoopScope scope) noexcept;

struct PackageSourceLocations {
    std::vector<ScoopRoot> scoop_roots;  // at most two, no two with one path key
    std::optional<std::filesystem::path> chocolatey_root;
    std::optional<std::filesystem::path> chocolatey_executable;
    std::optional<std::filesystem::path> steam_root;
    std::optional<std::filesystem::path> winget;  // App Installer's winget, reached through its alias
    std::filesystem::path temporary_directory;
};

// The machine's locations, read afresh (windows build only).
PackageSourceLocations current_package_source_locations();

// The current-user root: SCOOP when set, non-empty and absolute, else USERPROFILE joined with
// "scoop" when that is absolute. The machine root: SCOOP_GLOBAL when set, non-empty and absolute,
// else ProgramData joined with "scoop" (when the folder is known). Ordered by path key, the machine
// root first on a tie, then a root with the path key of the one before it dropped.
std::vector<ScoopRoot> scoop_roots_from(const std::optional<std::filesystem::path>& scoop,
                                        const std::optional<std::filesystem::path>& scoop_global,
                                        const std::optional<std::filesystem::path>& user_profile,
                                        const std::optional<std::filesystem::path>& program_data);

// The machine environment's ChocolateyInstall, white space and then '"' removed at both ends, when
// that leaves an absolute path (no %NAME% is expanded); else ProgramData joined with "chocolatey".
std::optional<std::filesystem::path> chocolatey_root_from(const std::optional<std::string>& configured,
                                                          const std::optional<std::filesystem::path>& program_data);

// root\bin\choco.exe, else root\choco.exe: the first that is a regular file, links followed.
std::optional<std::filesystem::path> chocolatey_executable_in(const std::filesystem::path& root);

// The first of SteamPath and InstallPath that reads as text decides, used as written: the root
// when it names an existing directory (links followed), else no root at all.
std::optional<std::filesystem::path> steam_root_from(const std::optional<std::string>& steam_path,
                                                     const std::optional<std::string>& install_path);

// Appends "application-source:" followed by each name, unchanged, in order.
void application_source_identifiers(const std::vector<std::string>& names, std::vector<std::string>& out);

}  // namespace sorrelbay::platform
