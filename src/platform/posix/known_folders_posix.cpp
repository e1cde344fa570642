/*
 * Answers known-folder queries from the home directory and the XDG base directory variables, and
 * returns Unsupported for queries that exist only for Windows. home_directory prefers HOME and
 * then the account record, and xdg_base builds on it. join_local_app_data_path pairs the data and
 * cache bases, and resolve_user_folders and resolve_application_data_directory use that pair.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/environment_paths.hpp"
#include "platform/facade_paths.hpp"
#include "platform/known_folders.hpp"

namespace sorrelbay::platform {

namespace {

PlatformError unavailable_here() {
    return PlatformError("unavailable on this platform", PlatformErrorCode::Unsupported);
}

PlatformError home_unavailable() {
    return PlatformError("user home directory is unavailable", PlatformErrorCode::InvalidPath);
}

std::optional<std::filesystem::path> home_directory() {
    // An empty HOME falls through to the account record.
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
    return account_home_directory();
}

// An XDG base variable when it holds an absolute path; relative values are ignored, as the XDG
// base directory rules ask.
std::optional<std::filesystem::path> xdg_base(const char* variable, const char* home_relative_default) {
    if (const char* value = std::getenv(variable); value && *value) {
        std::filesystem::path p(value);
        if (p.is_absolute()) return p;
    }
    // An unset, empty or relative variable gives the default under home: with HOME=/home/u,
    // XDG_DATA_HOME falls back to /home/u/.local/share.
    auto home = home_directory();
    if (!home) return std::nullopt;
    return *home / home_relative_default;
}

}  // namespace

// This may be relative when HOME is relative; resolve_user_profile refuses that case, but this
// function passes it on.
std::optional<std::filesystem::path> known_folder_profile() { return home_directory(); }

// No roaming profile exists here.
std::optional<std::filesystem::path> known_folder_roaming_app_data() { return std::nullopt; }

std::optional<std::filesystem::path> known_folder_local_app_data() {
    return xdg_base("XDG_DATA_HOME", ".local/share");
}

Result<std::filesystem::path, PlatformError> query_named_known_folder(KnownFolder, std::string_view) {
    return Unexpected(unavailable_here());
}

Result<std::vector<std::filesystem::path>, PlatformError> resolve_program_files_folders() {
    return Unexpected(unavailable_here());
}

Result<std::filesystem::path, PlatformError> resolve_windows_directory() { return Unexpected(unavailable_here()); }

Result<WindowsUserFolders, PlatformError> resolve_windows_user_folders() { return Unexpected(unavailable_here()); }

Result<WindowsUserFolders, PlatformError> resolve_user_folders() {
    auto profile = known_folder_profile();
    if (!profile) return Unexpected(home_unavailable());
    // Joining an empty name appends a trailing separator, giving for example
    // /home/u/.local/share/, so parent_path below strips only that and yields the base itself.
    auto bases = join_local_app_data_path("");
    if (!bases) return Unexpected(bases.error());
    WindowsUserFolders folders;
    folders.profile = std::move(*profile);
    folders.temp = temporary_directory();
    // Local app data is the XDG data base, not the cache base.
    folders.local_app_data = bases->data_base.parent_path();
    folders.app_data_roots.push_back(folders.local_app_data);
    const std::filesystem::path cache = bases->cache_base.parent_path();
    // The cache root is added only when its key differs from the data root's, so the list holds
    // one or two roots.
    if (!platform_paths_equivalent(cache, folders.local_app_data)) folders.app_data_roots.push_back(cache);
    return folders;
}

Result<std::filesystem::path, PlatformError> resolve_user_profile() {
    auto profile = known_folder_profile();
    // A relative home is refused here, even though known_folder_profile returns it.
    if (!profile || !profile->is_absolute()) return Unexpected(home_unavailable());
    return std::move(*profile);
}

Result<ApplicationDataDirectories, PlatformError> join_local_app_data_path(std::string_view name) {
    auto data = xdg_base("XDG_DATA_HOME", ".local/share");
    if (!data) return Unexpected(PlatformError("user data directory is unavailable", PlatformErrorCode::InvalidPath));
    auto cache = xdg_base("XDG_CACHE_HOME", ".cache");
    if (!cache) return Unexpected(PlatformError("user cache directory is unavailable", PlatformErrorCode::InvalidPath));
    const std::filesystem::path relative{std::string(name)};
    // The same name goes under both bases: with HOME=/home/u and no XDG variables, name x gives
    // /home/u/.local/share/x and /home/u/.cache/x.
    return ApplicationDataDirectories{*data / relative, *cache / relative};
}

Result<ApplicationDataDirectories, PlatformError> resolve_application_data_directory(std::string_view identifier) {
    // The identifier is checked before it becomes a path component, and an invalid one fails with
    // InvalidPath.
    if (!is_valid_application_identifier(identifier)) {
        return Unexpected(PlatformError("application identifier is invalid", PlatformErrorCode::InvalidPath));
    }
    return join_local_app_data_path(identifier);
}

// No drive letters here; the file system root stands in.
std::filesystem::path system_drive_root() { return std::filesystem::path("/"); }

}  // namespace sorrelbay::platform
