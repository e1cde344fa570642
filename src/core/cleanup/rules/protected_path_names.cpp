/*
 * Decides whether the components of a path below the user's home, or inside a Library folder, name
 * user content that cleanup must leave alone. Fixed name tables are searched through one ASCII
 * case-folding lookup. The single-name tests feed two path-level checks, which look at the first
 * component, at repository metadata at any depth, and at a leading Library component. They differ
 * in two ways: the custom variant lets development folder names at the top through, and it has no
 * .local/share rule. Every function is pure and shares no state.
 */
#include "core/cleanup/rules/protected_path_names.hpp"

#include <algorithm>
#include <array>

#include "base/text_rules.hpp"

namespace sorrelbay::core::cleanup {
namespace {

// Top-level home folder names for user content, credentials and synced data. A component has to
// equal one entry whole, ignoring ASCII case. Keep the declared size in step with the list when
// names are added.
constexpr std::array<std::string_view, 39> kProtectedUserFolders{
    ".ansible", ".aws", ".azure", ".config", ".docker", ".env", ".gcloud", ".git-credentials", ".gnupg", ".idea",
    ".kube", ".netrc", ".password-store", ".ssh", ".vscode", "backup", "backups", "box", "code",
    "creative cloud files", "dev", "dropbox", "google drive", "icloud drive", "my virtual machines", "nextcloud",
    "onedrive", "owncloud", "projects", "repos", "repositories", "saved games", "source", "src", "sync",
    "virtualbox vms", "vms", "workspace", "workspaces"};

// Each of these names is also in the user-folder table. is_protected_custom_content_path does not
// protect them on their own at the top, though repository metadata below them still does.
constexpr std::array<std::string_view, 9> kDevelopmentFolders{"src",     "dev",       "code",       "repos",
                                                              "source",  "projects",  "workspace",  "workspaces",
                                                              "repositories"};

// Version-control directory names. has_repository_metadata matches them at any depth, not only at
// the top.
constexpr std::array<std::string_view, 4> kRepositoryMetadata{".git", ".hg", ".svn", ".bzr"};

// Names protected outright when they are the component right after Library.
constexpr std::array<std::string_view, 11> kProtectedLibraryNames{
    "mail",      "safari",      "photos",       "accounts",         "messages",         "calendars",
    "keychains", "addressbook", "cloudstorage", "mobile documents", "daemon containers"};

struct NamePair {
    std::string_view first;
    std::string_view second;
};
// Two-component prefixes below Library. For Library/Caches/CloudKit/x, the subspan {Caches,
// CloudKit, x} matches the third pair.
constexpr std::array<NamePair, 7> kProtectedLibrarySubfolders{{
    {"application support", "clouddocs"},
    {"application support", "fileprovider"},
    {"caches", "cloudkit"},
    {"caches", "com.apple.bird"},
    {"caches", "com.apple.cloudd"},
    {"caches", "com.apple.clouddocs"},
    {"caches", "com.apple.fileprovider"},
}};

template <std::size_t N>
bool in_table(std::string_view component, const std::array<std::string_view, N>& table) noexcept {
    // A linear scan. Only the letters A to Z are folded, so every other byte must match exactly.
    return std::any_of(table.begin(), table.end(),
                       [component](std::string_view name) { return util::ascii_equals_ignore_case(component, name); });
}

bool has_repository_metadata(std::span<const std::string> components) noexcept {
    return std::any_of(components.begin(), components.end(),
                       [](const std::string& c) { return is_repository_metadata_name(c); });
}

// Needs at least two components with the first equal to library, so a lone Library component is
// not protected here. {Library, Mail} hits the name table. {Library, Caches, CloudKit} passes
// {Caches, CloudKit} on to the pair check.
bool library_path_protected(std::span<const std::string> components) noexcept {
    if (components.size() < 2 || !util::ascii_equals_ignore_case(components[0], "library")) return false;
    if (is_protected_library_name(components[1])) return true;
    return is_protected_library_subfolder(components.subspan(1));
}

}  // namespace

bool is_protected_user_folder_name(std::string_view component) noexcept {
    if (in_table(component, kProtectedUserFolders)) return true;
    // The size test equals the length of this 11-byte prefix, so the bare prefix matches too, and
    // so does any longer name that starts with it.
    return component.size() >= 11 && util::ascii_starts_with_ignore_case(component, "onedrive - ");
}

bool is_development_folder_name(std::string_view component) noexcept {
    return in_table(component, kDevelopmentFolders);
}

bool is_repository_metadata_name(std::string_view component) noexcept {
    return in_table(component, kRepositoryMetadata);
}

bool is_protected_library_name(std::string_view component) noexcept {
    return in_table(component, kProtectedLibraryNames);
}

bool is_protected_library_subfolder(std::span<const std::string> components) noexcept {
    // Only components[0] and components[1] are compared; anything after them is ignored.
    if (components.size() < 2) return false;
    return std::any_of(kProtectedLibrarySubfolders.begin(), kProtectedLibrarySubfolders.end(),
                       [&](const NamePair& pair) {
                           return util::ascii_equals_ignore_case(components[0], pair.first) &&
                                  util::ascii_equals_ignore_case(components[1], pair.second);
                       });
}

bool is_protected_content_path(std::span<const std::string> components) noexcept {
    const std::size_t n = components.size();
    // The checks run in order. A protected first component or repository metadata anywhere wins
    // first, and an empty span falls through every test to false.
    if (n >= 1 && is_protected_user_folder_name(components[0])) return true;
    if (has_repository_metadata(components)) return true;
    // A path under .local/share is protected unless it is exactly four components ending in the
    // third and fourth names shown. With those names, a four-component path is not protected, but
    // a fifth component below them makes it protected again.
    if (n >= 2 && util::ascii_equals_ignore_case(components[0], ".local") &&
        util::ascii_equals_ignore_case(components[1], "share")) {
        const bool nuget_cache = n == 4 && util::ascii_equals_ignore_case(components[2], "nuget") &&
                                 (util::ascii_equals_ignore_case(components[3], "v3-cache") ||
                                  util::ascii_equals_ignore_case(components[3], "http-cache"));
        return !nuget_cache;
    }
    return library_path_protected(components);
}

bool is_protected_custom_content_path(std::span<const std::string> components) noexcept {
    // For {src, app}, the result here is false, while is_protected_content_path gives true,
    // because src is also a development folder name.
    if (!components.empty() && is_protected_user_folder_name(components[0]) &&
        !is_development_folder_name(components[0])) {
        return true;
    }
    if (has_repository_metadata(components)) return true;
    return library_path_protected(components);
}

}  // namespace sorrelbay::core::cleanup
