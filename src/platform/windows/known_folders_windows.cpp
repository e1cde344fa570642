/*
 * Finds standard user and machine folders on Windows: known folders through SHGetKnownFolderPath,
 * the temporary directory, the Windows directory and the system drive root. The resolve functions
 * wrap these lookups in PlatformError results. Where two folders can be the same path, such as
 * Program Files and its x86 twin or local and roaming application data, the second is kept only
 * when written differently. Paths are built straight from the system's wide text.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "base/utf.hpp"
#include "platform/environment_paths.hpp"
#include "platform/known_folders.hpp"
#include "platform/windows/unique_handles_windows.hpp"

namespace sorrelbay::platform {

namespace {

// A value outside the enumeration falls back to the profile folder.
const KNOWNFOLDERID& folder_id(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::Profile: return FOLDERID_Profile;
        case KnownFolder::RoamingAppData: return FOLDERID_RoamingAppData;
        case KnownFolder::LocalAppData: return FOLDERID_LocalAppData;
        case KnownFolder::ProgramFiles: return FOLDERID_ProgramFiles;
        case KnownFolder::ProgramFilesX86: return FOLDERID_ProgramFilesX86;
        case KnownFolder::ProgramData: return FOLDERID_ProgramData;
    }
    return FOLDERID_Profile;
}

std::filesystem::path path_of_wide(const wchar_t* text, std::size_t length) {
    return std::filesystem::path(std::wstring(text, length));
}

// Any failed HRESULT gives none, and the code is dropped. The returned text is measured with
// lstrlenW.
std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
    win::UniqueCoTaskText text;
    const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, text.out());
    if (FAILED(hr)) return std::nullopt;
    return path_of_wide(text.get(), static_cast<std::size_t>(lstrlenW(text.get())));
}

PlatformError folder_unavailable(const char* message) { return PlatformError(message, PlatformErrorCode::InvalidPath); }

}  // namespace

using GetTempPath2WFn = DWORD(WINAPI*)(DWORD, LPWSTR);

std::filesystem::path temporary_directory() {
    wchar_t buffer[MAX_PATH + 2] = {};
    DWORD length = 0;
    // GetTempPath2W exists only on newer systems; look it up at run time.
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // The function pointer passes through void* to turn the FARPROC into the typed signature.
    const auto get_temp_path2 =
        kernel ? reinterpret_cast<GetTempPath2WFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetTempPath2W")))
               : nullptr;
    if (get_temp_path2) {
        length = get_temp_path2(static_cast<DWORD>(std::size(buffer)), buffer);
    } else {
        length = GetTempPathW(static_cast<DWORD>(std::size(buffer)), buffer);
    }
    // A return larger than the buffer is the size the call needs, not a length, so it becomes 0
    // and an empty path is returned.
    if (length > std::size(buffer)) length = 0;
    return path_of_wide(buffer, length);
}

std::optional<std::filesystem::path> known_folder_profile() { return known_folder(FOLDERID_Profile); }
std::optional<std::filesystem::path> known_folder_roaming_app_data() { return known_folder(FOLDERID_RoamingAppData); }
std::optional<std::filesystem::path> known_folder_local_app_data() { return known_folder(FOLDERID_LocalAppData); }

// Unlike known_folder, this keeps the HRESULT as signed decimal in the error text. It also refuses
// a path whose wide text is not valid UTF-16, such as one with an unpaired surrogate.
Result<std::filesystem::path, PlatformError> query_named_known_folder(KnownFolder folder,
                                                                     std::string_view display_name) {
    win::UniqueCoTaskText text;
    const HRESULT hr = SHGetKnownFolderPath(folder_id(folder), 0, nullptr, text.out());
    if (FAILED(hr)) {
        return Unexpected(PlatformError("Windows " + std::string(display_name) +
                                            " lookup failed code=" + std::to_string(static_cast<std::int32_t>(hr)),
                                        PlatformErrorCode::OperationFailed));
    }
    const std::size_t length = static_cast<std::size_t>(lstrlenW(text.get()));
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.get()), length);
    const bool valid = util::utf16_to_utf8_strict(units).has_value();
    // The path is built before the validity check but is returned only when the text is valid.
    std::filesystem::path out = path_of_wide(text.get(), length);
    if (!valid) {
        return Unexpected(PlatformError("Windows " + std::string(display_name) + " path is not valid UTF-16",
                                        PlatformErrorCode::OperationFailed));
    }
    return out;
}

// Fails as a whole if either lookup fails. The result holds one path when both are written the
// same, and otherwise two, ProgramFiles first.
Result<std::vector<std::filesystem::path>, PlatformError> resolve_program_files_folders() {
    auto first = query_named_known_folder(KnownFolder::ProgramFiles, "Program Files");
    if (!first) return Unexpected(std::move(first).error());
    std::vector<std::filesystem::path> out{std::move(first).value()};
    auto second = query_named_known_folder(KnownFolder::ProgramFilesX86, "Program Files (x86)");
    if (!second) return Unexpected(std::move(second).error());
    if (!paths_written_equal(out.front(), *second)) out.push_back(std::move(second).value());
    return out;
}

Result<std::filesystem::path, PlatformError> resolve_windows_directory() {
    // 0x8000 is 32768 units. A length of 0, or of at least that size, counts as failure. Otherwise
    // the string is cut to the returned length, which excludes the terminator.
    std::wstring buffer(0x8000, L'\0');
    const UINT length = GetWindowsDirectoryW(buffer.data(), 0x8000);
    if (length == 0 || length >= 0x8000) {
        return Unexpected(PlatformError("Windows system directory lookup failed", PlatformErrorCode::OperationFailed));
    }
    buffer.resize(length);
    return std::filesystem::path(std::move(buffer));
}

// Profile, local and roaming are required in that order, and the first one missing names the
// error. The temporary directory cannot fail here but may be empty.
Result<WindowsUserFolders, PlatformError> resolve_windows_user_folders() {
    auto profile = known_folder_profile();
    if (!profile) return Unexpected(folder_unavailable("Windows user profile is unavailable"));
    auto local = known_folder_local_app_data();
    if (!local) return Unexpected(folder_unavailable("Windows local application data is unavailable"));
    auto roaming = known_folder_roaming_app_data();
    if (!roaming) return Unexpected(folder_unavailable("Windows roaming application data is unavailable"));

    WindowsUserFolders folders;
    folders.profile = std::move(*profile);
    folders.temp = temporary_directory();
    // Local is copied here before being moved into app_data_roots, so both fields hold it. Roaming
    // is added only when written differently.
    folders.local_app_data = *local;
    folders.app_data_roots.push_back(std::move(*local));
    if (!paths_written_equal(folders.app_data_roots.front(), *roaming)) {
        folders.app_data_roots.push_back(std::move(*roaming));
    }
    return folders;
}

Result<WindowsUserFolders, PlatformError> resolve_user_folders() { return resolve_windows_user_folders(); }

// Resolves every user folder and keeps only the profile, so a missing local or roaming folder also
// fails this call.
Result<std::filesystem::path, PlatformError> resolve_user_profile() {
    auto folders = resolve_windows_user_folders();
    if (!folders) return Unexpected(std::move(folders).error());
    return std::move(folders->profile);
}

// The name is not validated here; resolve_application_data_directory checks identifiers first. It
// is converted lossily and joined under local application data, and both directories of the result
// are the same path.
Result<ApplicationDataDirectories, PlatformError> join_local_app_data_path(std::string_view name) {
    auto local = known_folder_local_app_data();
    if (!local) return Unexpected(folder_unavailable("Windows local application data is unavailable"));
    const std::u16string wide = util::utf8_to_utf16_lossy(name);
    std::filesystem::path joined = *local / std::wstring(wide.begin(), wide.end());
    return ApplicationDataDirectories{joined, joined};
}

Result<ApplicationDataDirectories, PlatformError> resolve_application_data_directory(std::string_view identifier) {
    if (!is_valid_application_identifier(identifier)) {
        return Unexpected(PlatformError("application identifier is invalid", PlatformErrorCode::InvalidPath));
    }
    return join_local_app_data_path(identifier);
}

// Starts from "C:" and takes the SystemDrive variable instead only when it exists, fits on the
// second read and is valid UTF-16. A backslash is always appended, so "D:" gives "D:\".
std::filesystem::path system_drive_root() {
    std::wstring drive = L"C:";
    // The first call, with no buffer, gives the size including the terminator. The second gives
    // the length without it, so length < needed means the value did not grow in between.
    const DWORD needed = GetEnvironmentVariableW(L"SystemDrive", nullptr, 0);
    if (needed > 0) {
        std::wstring value(needed, L'\0');
        const DWORD length = GetEnvironmentVariableW(L"SystemDrive", value.data(), needed);
        if (length < needed) {
            value.resize(length);
            const bool valid = util::utf16_to_utf8_strict(
                                   std::u16string_view(reinterpret_cast<const char16_t*>(value.data()), value.size()))
                                   .has_value();
            if (valid) drive = std::move(value);
        }
    }
    return std::filesystem::path(drive + L"\\");
}

}  // namespace sorrelbay::platform
