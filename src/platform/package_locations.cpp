/*
 * Resolves package-manager locations from settings passed in: Scoop roots from environment values
 * with profile and ProgramData fallbacks, the Chocolatey root and program, and Steam's directory.
 * Filesystem checks follow links and swallow errors, so a failure reads as absence. Appends
 * application-source identifiers.
 */
#include "platform/package_locations.hpp"

#include <system_error>

#include "base/path_text.hpp"
#include "base/text_rules.hpp"
#include "platform/inventory_ordering.hpp"

namespace sorrelbay::platform {

namespace {

std::optional<std::filesystem::path> absolute_setting(const std::optional<std::filesystem::path>& value) {
    // Empty and relative values count as unset, which lets the caller fall back to the profile or
    // ProgramData folder.
    if (!value || value->empty() || !value->is_absolute()) return std::nullopt;
    return *value;
}

bool is_regular_file_following_links(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload turns an access or lookup failure into false instead of an
    // exception.
    return std::filesystem::is_regular_file(path, error);
}

bool is_directory_following_links(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace

std::string_view scoop_scope_text(ScoopScope scope) noexcept {
    return scope == ScoopScope::Machine ? "machine" : "current-user";
}

std::vector<ScoopRoot> scoop_roots_from(const std::optional<std::filesystem::path>& scoop,
                                        const std::optional<std::filesystem::path>& scoop_global,
                                        const std::optional<std::filesystem::path>& user_profile,
                                        const std::optional<std::filesystem::path>& program_data) {
    std::vector<ScoopRoot> roots;
    if (auto user = absolute_setting(scoop)) {
        roots.push_back({std::move(*user), ScoopScope::CurrentUser});
    } else if (user_profile) {
        std::filesystem::path joined = *user_profile / "scoop";
        // The profile-based root is used only when the joined path is absolute, so a relative
        // USERPROFILE gives no user root.
        if (joined.is_absolute()) roots.push_back({std::move(joined), ScoopScope::CurrentUser});
    }
    if (auto machine = absolute_setting(scoop_global)) {
        roots.push_back({std::move(*machine), ScoopScope::Machine});
    } else if (program_data) {
        roots.push_back({*program_data / "scoop", ScoopScope::Machine});
    }
    // Sorting comes before deduplication, so SCOOP and SCOOP_GLOBAL naming the same folder leave
    // one root.
    sort_scoop_roots(roots);
    dedup_by_path_key(roots);
    return roots;
}

std::optional<std::filesystem::path> chocolatey_root_from(const std::optional<std::string>& configured,
                                                          const std::optional<std::filesystem::path>& program_data) {
    if (configured) {
        // For `  "C:\ProgramData\chocolatey"  ` the white space goes first, then the quotes,
        // leaving `C:\ProgramData\chocolatey`.
        std::string_view text = util::trim_white_space(*configured);
        while (!text.empty() && text.front() == '"') text.remove_prefix(1);
        while (!text.empty() && text.back() == '"') text.remove_suffix(1);
        std::filesystem::path root = util::path_from_utf8(text);
        // The emptiness test catches a value made only of quotes or white space.
        if (!text.empty() && root.is_absolute()) return root;
    }
    // A configured value that is present but unusable still falls back to ProgramData here.
    if (!program_data) return std::nullopt;
    return *program_data / "chocolatey";
}

std::optional<std::filesystem::path> chocolatey_executable_in(const std::filesystem::path& root) {
    // bin\choco.exe is tried first, so it wins when both files exist.
    for (std::filesystem::path candidate : {root / "bin" / "choco.exe", root / "choco.exe"}) {
        if (is_regular_file_following_links(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> steam_root_from(const std::optional<std::string>& steam_path,
                                                     const std::optional<std::string>& install_path) {
    // A present SteamPath is chosen even when it is empty or invalid, and InstallPath is then
    // never tried: SteamPath "" with a valid InstallPath gives no root.
    const std::optional<std::string>& chosen = steam_path ? steam_path : install_path;
    if (!chosen) return std::nullopt;
    std::filesystem::path root = util::path_from_utf8(*chosen);
    if (chosen->empty() || !is_directory_following_links(root)) return std::nullopt;
    return root;
}

void application_source_identifiers(const std::vector<std::string>& names, std::vector<std::string>& out) {
    // Names are appended as given, with no check for duplicates already in `out`.
    for (const auto& name : names) out.push_back("application-source:" + name);
}

}  // namespace sorrelbay::platform
