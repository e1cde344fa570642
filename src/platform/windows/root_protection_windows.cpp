/*
 * Decides whether a cleanup root may be used. The root is canonicalized through the system's final
 * path name and passed, together with the current protected places, to check_windows_cleanup_root.
 * The places are the system drive root, the Windows folder, the Program Files folders and the user
 * profile. Each place is kept as a result, so a failed lookup reaches the check with its error.
 * Catalog and custom roots follow the same path and differ only in the kind passed on.
 */
#include <windows.h>

#include "base/utf.hpp"
#include "platform/facade_paths.hpp"
#include "platform/known_folders.hpp"
#include "platform/root_protection.hpp"
#include "platform/windows/final_path.hpp"
#include "platform/windows/unique_handles_windows.hpp"
#include "platform/windows/wide_text.hpp"

// The Windows folders are looked up afresh for every check, with the messages of the folder
// lookups.

namespace sorrelbay::platform {

namespace {

Result<std::u16string, PlatformError> windows_directory() {
    auto folder = resolve_windows_directory();
    if (!folder) return Unexpected(std::move(folder).error());
    return std::u16string(win::path_units(*folder));
}

Result<std::vector<std::u16string>, PlatformError> program_files_folders() {
    auto folders = resolve_program_files_folders();
    if (!folders) return Unexpected(std::move(folders).error());
    std::vector<std::u16string> out;
    for (const auto& folder : *folders) out.emplace_back(win::path_units(folder));
    return out;
}

// The whole user-folder lookup, so a failing local or roaming application data lookup fails the
// check like a missing profile.
Result<std::u16string, PlatformError> profile_folder() {
    auto folders = resolve_windows_user_folders();
    if (!folders) return Unexpected(std::move(folders).error());
    return std::u16string(win::path_units(folders->profile));
}

// Lookups that fail stay inside the struct as errors instead of failing here; the drive root
// always has a value.
WindowsProtectedPlaces current_places() {
    const std::filesystem::path drive_root = platform_system_drive_root();
    return WindowsProtectedPlaces{
        std::u16string(win::path_units(drive_root)),
        windows_directory(),
        program_files_folders(),
        profile_folder(),
    };
}

Result<void, PlatformError> check(const std::filesystem::path& root, CleanupRootKind kind) {
    auto canonical = win::final_path_name(win::path_units(root));
    // A root that cannot be canonicalized fails with the context canonicalize path, before any
    // place is looked up.
    if (!canonical) return Unexpected(io_error_with_context("canonicalize path", canonical.error()));
    // Lets the check resolve the places' paths through the system as well.
    const core::windows_paths::FinalPathResolver resolver = [](std::u16string_view path) {
        return win::resolve_final_path(path);
    };
    return check_windows_cleanup_root(*canonical, current_places(), kind, resolver);
}

}  // namespace

Result<void, PlatformError> check_cleanup_root_protection(const std::filesystem::path& root) {
    return check(root, CleanupRootKind::Catalog);
}

Result<void, PlatformError> check_custom_cleanup_root_protection(const std::filesystem::path& root) {
    return check(root, CleanupRootKind::Custom);
}

std::vector<std::filesystem::path> default_user_content_folders(const std::filesystem::path& home) {
    std::vector<std::filesystem::path> out;
    for (const std::u16string& name : windows_user_content_folder_names()) {
        // Each UTF-16 name is copied unit by unit into a wide string and joined below home.
        out.push_back(home / std::filesystem::path(std::wstring(name.begin(), name.end())));
    }
    return out;
}

}  // namespace sorrelbay::platform
