#pragma once

// The records the platform fills when it captures what is installed: applications, developer tools
// found on the search path, and the few machine facts rule applicability asks about. The core
// indexes them into its application catalog.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/command/file_identity.hpp"

namespace sorrelbay::platform {

// An executable file with the identity it had when it was found; the command runner refuses to
// start it when any of these facts changed since.
using PinnedExecutable = FileIdentity;

// Which source ties an application record to a package. The values are stable: they order
// reference lists.
enum class PackageSourceKind : std::uint8_t {
    RegistryEntry = 1,
    WindowsInstaller = 2,
    PackagedApplication = 3,
    Winget = 4,
    Steam = 5,
    Scoop = 6,
    Chocolatey = 7,
};

struct PackageReference {
    std::string package_id;
    PackageSourceKind kind = PackageSourceKind::RegistryEntry;

    friend bool operator==(const PackageReference&, const PackageReference&) = default;
};

// Where an application record comes from and how it can be removed: nothing known, a packaged
// application, a Windows Installer product, the registration's own pinned uninstall command, a
// Chocolatey package or a Scoop application.
struct NoApplicationSource {
    friend bool operator==(const NoApplicationSource&, const NoApplicationSource&) = default;
};

struct PackagedApplicationSource {
    std::string package_family_name;
    std::string package_full_name;
    std::uint64_t estimated_size_bytes = 0;

    friend bool operator==(const PackagedApplicationSource&, const PackagedApplicationSource&) = default;
};

struct MsiApplicationSource {
    std::string product_code;  // a braced GUID in upper case
    std::uint64_t estimated_size_bytes = 0;
    bool per_machine = false;

    friend bool operator==(const MsiApplicationSource&, const MsiApplicationSource&) = default;
};

// Which root an uninstall registration was read under.
enum class RegistryScope : std::uint8_t { Machine, CurrentUser };

struct RegisteredApplicationSource {
    std::string key_name;        // the registration's subkey name, case kept
    std::string command_digest;  // the pin of the uninstall command
    std::uint64_t estimated_size_bytes = 0;
    RegistryScope scope = RegistryScope::Machine;
    bool registry32 = false;
    std::uint8_t command_kind = 0;  // the registered uninstaller kind's index

    friend bool operator==(const RegisteredApplicationSource&, const RegisteredApplicationSource&) = default;
};

struct ChocolateyApplicationSource {
    PinnedExecutable executable_identity;  // choco.exe
    std::filesystem::path install_root;    // the Chocolatey root
    std::string package_name;
    std::string package_marker;  // the evidence marker of the package's specification file
    std::uint64_t estimated_size_bytes = 0;
};

struct ScoopApplicationSource {
    std::string package_name;
    std::filesystem::path install_root;  // the Scoop root the application was found under
    std::string package_marker;          // over the application's install.json and manifest.json
    std::string scoop_marker;            // over the root's own scoop.ps1
    // Only current-user applications get a source, so these stay 0 and false.
    std::uint64_t estimated_size_bytes = 0;
    bool global_install = false;
};

using ApplicationSource = std::variant<NoApplicationSource, PackagedApplicationSource, MsiApplicationSource,
                                       RegisteredApplicationSource, ChocolateyApplicationSource,
                                       ScoopApplicationSource>;

inline bool has_application_source(const ApplicationSource& source) noexcept {
    return !std::holds_alternative<NoApplicationSource>(source);
}

// The registration's own uninstall command was not refused.
inline constexpr std::uint8_t kUninstallerNotRefused = 11;

struct InstalledApplication {
    std::string application_id;
    std::string source_key;
    std::vector<std::string> identifiers;
    std::vector<PackageReference> package_references;
    bool system_component = false;
    std::uint8_t uninstaller_classification = kUninstallerNotRefused;
    std::string name;
    std::optional<std::string> version;
    std::optional<std::string> publisher;
    std::uint64_t estimated_size_bytes = 0;
    std::optional<std::uint64_t> install_date_ms;
    std::optional<std::filesystem::path> icon_path;
    std::optional<std::filesystem::path> install_location;
    std::vector<std::filesystem::path> executables;
    ApplicationSource source;
};

// The stable identifier of an uninstall registration: "application-" followed by the first 24
// lower-case hexadecimal digits of a BLAKE3 digest over "sorrelbay-application-uninstall-v2" and
// the text. The inventory passes "windows-registry:", the scope word, ":" and the subkey name in
// ASCII lower case; equal texts give equal identifiers.
std::string application_uninstall_id(std::string_view text);

struct DeveloperTool {
    // The name as the lookup asked for it, for example "conda.exe".
    std::string name;
    PinnedExecutable executable;
};

struct DeveloperToolInventory {
    std::vector<DeveloperTool> tools;  // in the order found
    // The search path was readable and every rejected candidate was made up for by a later find of
    // the same tool.
    bool complete = false;
};

struct PlatformApplicationInventory {
    std::vector<InstalledApplication> applications;
    bool applications_complete = false;
    std::vector<DeveloperTool> tools;
    bool tools_complete = false;
    // The names the tool search looked for: a name it never looked for is not known to be absent.
    std::vector<std::string> tool_names_searched;
    std::vector<std::string> file_systems;
    bool file_systems_complete = false;
    std::vector<std::string> capabilities;
    bool capabilities_complete = false;
    std::string system_version;
};

}  // namespace sorrelbay::platform
