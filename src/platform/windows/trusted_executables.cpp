/*
 * Locates two system executables in fixed places: Windows PowerShell under the system directory,
 * and winget through its per-user app execution alias. The winget alias is accepted only when
 * trusted_winget_target approves its target against the first Program Files folder. The system
 * directory and PowerShell lookups report failure as NativeUninstallError, while winget reports it
 * as an empty optional.
 */
#include <windows.h>

#include <vector>

#include "base/windows_path_shape.hpp"
#include "base/utf.hpp"
#include "platform/entry_facts.hpp"
#include "platform/known_folders.hpp"
#include "platform/native_uninstall/app_execution_alias.hpp"
#include "platform/path_metadata.hpp"
#include "platform/windows/final_path.hpp"
#include "platform/windows/native_uninstall.hpp"
#include "platform/windows/reparse_data.hpp"
#include "platform/windows/wide_text.hpp"

namespace sorrelbay::platform::native_uninstall {

namespace {

constexpr DWORD kSystemDirectoryBuffer = 32768;

}  // namespace

Result<std::filesystem::path, NativeUninstallError> query_system_directory() {
    std::vector<wchar_t> buffer(kSystemDirectoryBuffer);
    const UINT length = GetSystemDirectoryW(buffer.data(), kSystemDirectoryBuffer);
    // The call returns zero on failure, or a size larger than the buffer when the path does not
    // fit; both become a NativeFailure carrying the system error code.
    if (length == 0 || length > kSystemDirectoryBuffer - 1) {
        return Unexpected(NativeUninstallError{NativeUninstallErrorKind::NativeFailure,
                                               static_cast<std::uint32_t>(GetLastError())});
    }
    return std::filesystem::path(std::wstring(buffer.data(), length));
}

Result<std::filesystem::path, NativeUninstallError> resolve_windows_powershell() {
    auto system_directory = query_system_directory();
    if (!system_directory) return Unexpected(system_directory.error());
    const std::filesystem::path path = *system_directory / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
    // The file check runs on the canonical path, so a link counts only if it ends at a regular
    // file, but the path returned is the uncanonical one under the system directory.
    const auto canonical = canonicalize_path(path);
    if (canonical) {
        const auto metadata = read_entry_facts(*canonical);
        if (metadata && is_file_after_links(*metadata)) return path;
    }
    // A missing, unreadable or non-file PowerShell is reported as Unsupported with no error code,
    // unlike a failed system-directory query.
    return Unexpected(NativeUninstallError{NativeUninstallErrorKind::Unsupported, std::nullopt});
}

std::optional<std::filesystem::path> trusted_winget_behind_alias(const std::filesystem::path& alias_path,
                                                                 const std::filesystem::path& program_files) {
    const std::optional<std::string> alias_text = util::utf16_to_utf8_strict(win::path_units(alias_path));
    // Only an alias whose path converts strictly from UTF-16 and lies on a local drive is read;
    // anything else gives no winget.
    if (!alias_text || !core::windows_paths::is_local_drive_path(*alias_text)) return std::nullopt;
    // The alias itself is read, never its target, and no file data is asked for.
    const auto data = win::read_reparse_data(alias_path, 0, false);
    if (!data) return std::nullopt;
    const std::optional<AppExecutionAlias> alias = decode_app_execution_alias(*data);
    if (!alias) return std::nullopt;
    const std::optional<std::string> folder = util::utf16_to_utf8_strict(win::path_units(program_files));
    if (!folder) return std::nullopt;
    // resolve_final_path is handed in so that the target check resolves paths against the live
    // system.
    const auto target = trusted_winget_target(*alias, *folder, win::resolve_final_path);
    if (!target) return std::nullopt;
    return win::path_from_units(util::utf8_to_utf16_lossy(*target));
}

std::optional<std::filesystem::path> resolve_trusted_winget() {
    const std::optional<std::filesystem::path> local = known_folder_local_app_data();
    if (!local) return std::nullopt;
    const auto folders = resolve_program_files_folders();
    if (!folders || folders->empty()) return std::nullopt;
    // Only the first Program Files folder is considered, and an empty folder list gives no winget.
    return trusted_winget_behind_alias(*local / L"Microsoft" / L"WindowsApps" / L"winget.exe", folders->front());
}

}  // namespace sorrelbay::platform::native_uninstall
