/*
 * Connects the uninstall pinning logic to the live system by filling an UninstallProbes table with
 * lambdas. These cover the system directory, PowerShell, winget, the profile folder, entry
 * metadata, canonicalization, environment paths and final paths. Paths cross the table as UTF-8
 * text: incoming text becomes a wide path lossily, while outgoing paths are converted strictly. A
 * path that is not valid UTF-16 therefore becomes none or an error rather than altered text.
 */
#include "base/utf.hpp"
#include "platform/entry_facts.hpp"
#include "platform/environment_paths.hpp"
#include "platform/known_folders.hpp"
#include "platform/path_metadata.hpp"
#include "platform/windows/final_path.hpp"
#include "platform/windows/native_uninstall.hpp"
#include "platform/windows/wide_text.hpp"

namespace sorrelbay::platform::native_uninstall {

namespace {

// Lossy decoding means that even malformed UTF-8 still yields some path.
std::filesystem::path path_of(std::string_view text) { return win::path_from_units(util::utf8_to_utf16_lossy(text)); }

std::optional<std::string> text_of(const std::filesystem::path& path) {
    return util::utf16_to_utf8_strict(win::path_units(path));
}

}  // namespace

UninstallProbes system_uninstall_probes() {
    UninstallProbes probes;
    probes.system_directory = []() -> Result<std::string, NativeUninstallError> {
        auto directory = query_system_directory();
        if (!directory) return Unexpected(directory.error());
        // Only the system directory is converted lossily, so it yields text whenever the query
        // itself succeeds.
        return util::utf16_to_utf8_lossy(win::path_units(*directory));
    };
    probes.windows_powershell = []() -> std::optional<std::string> {
        auto path = resolve_windows_powershell();
        if (!path) return std::nullopt;
        return text_of(*path);
    };
    probes.trusted_winget_available = [] { return resolve_trusted_winget().has_value(); };
    probes.profile_folder = []() -> std::optional<std::string> {
        auto folders = resolve_windows_user_folders();
        if (!folders) return std::nullopt;
        return text_of(folders->profile);
    };
    probes.entry_metadata = [](std::string_view path) { return read_entry_facts(path_of(path)); };
    probes.canonicalize = [](std::string_view path) -> Result<std::string, IoError> {
        auto canonical = canonicalize_path(path_of(path));
        if (!canonical) return Unexpected(canonical.error());
        auto text = text_of(*canonical);
        // A canonical path that cannot be written as UTF-8 fails as InvalidData instead of being
        // returned changed.
        if (!text) return Unexpected(IoError::from_kind(IoErrorKind::InvalidData, "path is not valid UTF-16"));
        return std::move(*text);
    };
    probes.environment = [](std::string_view name) -> std::optional<std::string> {
        auto value = read_environment_path(name);
        if (!value) return std::nullopt;
        return text_of(*value);
    };
    probes.final_path = [](std::u16string_view path) { return win::resolve_final_path(path); };
    return probes;
}

RegisteredUninstallerPinResult pin_registered_uninstaller(std::string_view command, std::string_view key_name,
                                                          bool machine_scope) {
    // Runs the same pinning rules with the live probes; the four-argument overload takes its
    // probes as a parameter.
    return pin_registered_uninstaller(command, key_name, machine_scope, system_uninstall_probes());
}

}  // namespace sorrelbay::platform::native_uninstall
