#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "base/utf.hpp"
#include "platform/facade_paths.hpp"
#include "platform/root_protection.hpp"
#include "platform/windows/final_path.hpp"
#include "platform/windows/unique_handles_windows.hpp"
#include "platform/windows/wide_text.hpp"

// The Windows folders are looked up here directly (SHGetKnownFolderPath, GetWindowsDirectoryW)
// with the messages of the folder lookups, every call afresh.

namespace sorrelbay::platform {

namespace {

Result<std::u16string, PlatformError> named_known_folder(REFKNOWNFOLDERID id, std::string_view name) {
    win::UniqueCoTaskText text;
    const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, text.out());
    if (FAILED(hr)) {
        return Unexpected(PlatformError("Windows " + std::string(name) + " lookup failed code=" +
                                            std::to_string(static_cast<long>(hr)),
                                        PlatformErrorCode::OperationFailed));
    }
    const std::u16string units = win::to_u16(text.get());
    if (!util::utf16_to_utf8_strict(units)) {
        return Unexpected(PlatformError("Windows " + std::string(name) + " path is not valid UTF-16",
                                        PlatformErrorCode::OperationFailed));
    }
    return units;
}

Result<std::u16string, PlatformError> windows_directory() {
    std::wstring buffer(0x8000, L'\0');
    const UINT n = GetWindowsDirectoryW(buffer.data(), 0x8000);
    if (n == 0 || n >= 0x8000) {
        return Unexpected(PlatformError("Windows system directory lookup failed", PlatformErrorCode::OperationFailed));
    }
    return win::to_u16(std::wstring_view(buffer.data(), n));
}

Result<std::vector<std::u16string>, PlatformError> program_files_folders() {
    auto first = named_known_folder(FOLDERID_ProgramFiles, "Program Files");
    if (!first) return Unexpected(first.error());
    auto second = named_known_folder(FOLDERID_ProgramFilesX86, "Program Files (x86)");
    if (!second) return Unexpected(second.error());
    std::vector<std::u16string> out = {*first};
    if (std::filesystem::path(win::to_wstring(*second)) != std::filesystem::path(win::to_wstring(*first))) {
        out.push_back(*second);
    }
    return out;
}

Result<std::u16string, PlatformError> profile_folder() {
    win::UniqueCoTaskText text;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, text.out()))) {
        return Unexpected(PlatformError("Windows user profile is unavailable", PlatformErrorCode::InvalidPath));
    }
    return win::to_u16(text.get());
}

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
    if (!canonical) return Unexpected(io_error_with_context("canonicalize path", canonical.error()));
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
        out.push_back(home / std::filesystem::path(std::wstring(name.begin(), name.end())));
    }
    return out;
}

}  // namespace sorrelbay::platform
