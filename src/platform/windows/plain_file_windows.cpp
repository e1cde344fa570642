#include <windows.h>

#include "core/util/utf.hpp"
#include "platform/path_metadata.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/plain_file.hpp"

namespace sorrelbay::platform {

namespace {

constexpr DWORD kNotPlainAttributes =
    kAttributeDirectory | kAttributeReparsePoint | kAttributeOffline | kAttributeRecallOnOpen |
    kAttributeRecallOnDataAccess;

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) noexcept : handle_(handle) {}
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE get() const noexcept { return handle_; }
    bool valid() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

IoError not_plain() { return IoError::from_kind(IoErrorKind::InvalidInput, std::string(kNotAPlainFile)); }
IoError too_large() { return IoError::from_kind(IoErrorKind::FileTooLarge, std::string(kFileTooLarge)); }

}  // namespace

Result<std::string, IoError> read_small_plain_file(const std::filesystem::path& path, std::uint64_t limit) {
    if (util::contains_nul(win::path_units(path))) {
        return Unexpected(IoError::from_kind(IoErrorKind::InvalidInput, "path contains a NUL character"));
    }
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open; the reparse flag keeps a link
    // from being followed.
    FileHandle handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.valid()) {
        if (GetLastError() == ERROR_ACCESS_DENIED) {
            // A directory answers access denied here; tell it apart from a real refusal.
            const DWORD attributes = GetFileAttributesW(path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kNotPlainAttributes) != 0) {
                return Unexpected(not_plain());
            }
            SetLastError(ERROR_ACCESS_DENIED);
        }
        return Unexpected(IoError::last_os_error());
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.get(), &info)) return Unexpected(IoError::last_os_error());
    if ((info.dwFileAttributes & kNotPlainAttributes) != 0 || GetFileType(handle.get()) != FILE_TYPE_DISK) {
        return Unexpected(not_plain());
    }
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > limit) return Unexpected(too_large());
    std::string out;
    char buffer[8192];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(handle.get(), buffer, sizeof buffer, &n, nullptr)) return Unexpected(IoError::last_os_error());
        if (n == 0) break;
        if (out.size() + n > limit) return Unexpected(too_large());
        out.append(buffer, n);
    }
    return out;
}

}  // namespace sorrelbay::platform
