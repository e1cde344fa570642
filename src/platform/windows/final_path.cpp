/*
 * Resolves a path to the system's final path name. final_path_name opens the file or directory
 * with no access rights, full sharing and backup semantics, then hands the handle to
 * final_path_of_handle, which asks for the normalized DOS-volume name and grows its buffer when
 * the answer does not fit. resolve_final_path drops the error and gives none on any failure.
 */
#include "platform/windows/final_path.hpp"

#include <windows.h>

#include <vector>

#include "base/utf.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/unique_handles_windows.hpp"

namespace sorrelbay::platform::win {

namespace {

}  // namespace

Result<std::u16string, IoError> final_path_name(std::u16string_view path) {
    // A NUL inside the path would make the system open a shorter path.
    if (util::contains_nul(path)) {
        return Unexpected(path_contains_nul_error());
    }
    const std::wstring wide = to_wstring(util::encode_wide_nul(path));
    UniqueKernelHandle handle(CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE) return Unexpected(IoError::last_os_error());
    return final_path_of_handle(handle.get());
}

Result<std::u16string, IoError> final_path_of_handle(void* handle) {
    // The buffer starts at MAX_PATH + 1 units. When the buffer is too small,
    // GetFinalPathNameByHandleW returns the size it needs including the terminator. When the name
    // fits, it returns the length without the terminator.
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD n = GetFinalPathNameByHandleW(static_cast<HANDLE>(handle), buffer.data(),
                                                  static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return Unexpected(IoError::last_os_error());
        // n below the buffer size means the name fit, and n is its length. Otherwise the buffer
        // grows to n + 1 and the call is repeated. After four attempts, a name that still does not
        // fit gives an Other error.
        if (n < buffer.size()) return to_u16(std::wstring_view(buffer.data(), n));
        buffer.resize(static_cast<std::size_t>(n) + 1);
    }
    return Unexpected(IoError::from_kind(IoErrorKind::Other, "final path name kept growing"));
}

std::optional<std::u16string> resolve_final_path(std::u16string_view path) {
    auto result = final_path_name(path);
    if (!result) return std::nullopt;
    return std::move(*result);
}

}  // namespace sorrelbay::platform::win
