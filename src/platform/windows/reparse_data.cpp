/*
 * Opens an entry without following its reparse point and asks the file system for its reparse data
 * in a 16 KiB buffer, returning only the bytes the query filled.
 */
#include "platform/windows/reparse_data.hpp"

#include <windows.h>
#include <winioctl.h>

#include "base/utf.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/unique_handles_windows.hpp"

namespace sorrelbay::platform::win {

namespace {

// 16 KiB is the largest reparse data that FSCTL_GET_REPARSE_POINT returns for one entry.
constexpr std::size_t kReparseBufferSize = 16 * 1024;

}  // namespace

Result<std::vector<std::uint8_t>, IoError> read_reparse_data(const std::filesystem::path& path,
                                                            std::uint32_t desired_access, bool directories) {
    // Checked on the UTF-16 units, because a NUL would cut the path short in CreateFileW.
    if (util::contains_nul(path_units(path))) {
        return Unexpected(path_contains_nul_error());
    }
    const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | (directories ? FILE_FLAG_BACKUP_SEMANTICS : 0);
    UniqueKernelHandle handle(CreateFileW(path.c_str(), desired_access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, flags, nullptr));
    // An entry that is not a reparse point still opens here and fails at the query instead.
    if (!handle.valid()) return Unexpected(IoError::last_os_error());
    std::vector<std::uint8_t> buffer(kReparseBufferSize);
    DWORD returned = 0;
    if (!DeviceIoControl(handle.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &returned, nullptr)) {
        return Unexpected(IoError::last_os_error());
    }
    buffer.resize(returned);
    return buffer;
}

}  // namespace sorrelbay::platform::win
