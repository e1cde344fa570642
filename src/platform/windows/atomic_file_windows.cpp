#include <windows.h>

#include "base/utf.hpp"
#include "platform/atomic_file.hpp"
#include "platform/durable_file.hpp"
#include "platform/path_metadata.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/writable_file_windows.hpp"

namespace sorrelbay::platform {

Result<WritableFile, IoError> create_new_file(const std::filesystem::path& path) {
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Unexpected(IoError::last_os_error());
    return WritableFile(reinterpret_cast<std::intptr_t>(h));
}

Result<std::size_t, IoError> write_file_some(const WritableFile& file, std::span<const std::uint8_t> bytes) {
    const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(handle_of(file), bytes.data(), chunk, &written, nullptr)) return Unexpected(IoError::last_os_error());
    return static_cast<std::size_t>(written);
}

Result<void, IoError> delete_file(const std::filesystem::path& path) {
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    if (!DeleteFileW(path.c_str())) return Unexpected(IoError::last_os_error());
    return {};
}

}  // namespace sorrelbay::platform
