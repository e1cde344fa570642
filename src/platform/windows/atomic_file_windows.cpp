#include <windows.h>

#include "core/util/utf.hpp"
#include "platform/atomic_file.hpp"
#include "platform/durable_file.hpp"
#include "platform/path_metadata.hpp"
#include "platform/windows/wide_text.hpp"

namespace sorrelbay::platform {

namespace {

HANDLE handle_of(const WritableFile& file) { return reinterpret_cast<HANDLE>(file.native()); }

constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_OFFLINE |
                            kAttributeRecallOnOpen | kAttributeRecallOnDataAccess;

class Handle {
public:
    explicit Handle(HANDLE h) noexcept : h_(h) {}
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const noexcept { return h_; }

private:
    HANDLE h_;
};

// The whole disk file behind an open handle, at most max_bytes long; a pipe, a device or a file
// with one of the `refused` attributes is not read.
Result<BoundedFileRead, IoError> read_open_file(HANDLE file, std::uint64_t max_bytes, DWORD refused) {
    if (GetFileType(file) != FILE_TYPE_DISK) return BoundedFileRead{BoundedFileRead::Outcome::NotRegularFile, {}};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return Unexpected(IoError::last_os_error());
    if ((info.dwFileAttributes & refused) != 0) return BoundedFileRead{BoundedFileRead::Outcome::NotRegularFile, {}};
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > max_bytes) return BoundedFileRead{BoundedFileRead::Outcome::TooLarge, {}};
    BoundedFileRead read;
    char buffer[65536];
    while (true) {
        DWORD n = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) return Unexpected(IoError::last_os_error());
        if (n == 0) return read;
        // A file that grows while it is read is as good as too large.
        if (read.bytes.size() + n > max_bytes) return BoundedFileRead{BoundedFileRead::Outcome::TooLarge, {}};
        read.bytes.append(buffer, n);
    }
}

}  // namespace

Result<std::string, IoError> read_file_bounded(const std::filesystem::path& path, std::size_t max_bytes) {
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    const Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return Unexpected(IoError::last_os_error());
    return bytes_of_bounded_read(read_open_file(file.get(), max_bytes, kNotPlain));
}

Result<BoundedFileRead, IoError> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    // Backup semantics open a directory too, so that it is told apart instead of failing.
    const Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return Unexpected(IoError::last_os_error());
    return read_open_file(file.get(), max_bytes, FILE_ATTRIBUTE_DIRECTORY);
}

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
