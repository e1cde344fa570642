/*
 * Writes files in place and moves them durably on Windows. create_truncated_file opens or creates
 * the file at a path, and it truncates only after the handle proves to be a plain disk file with a
 * single name, so a link, directory or device at the path is refused untouched. write_all_to_file
 * and flush_file_to_disk work on the handle it returns. move_file_replacing and
 * move_file_no_replace rename with write-through. Every entry point that takes a path refuses one
 * holding a NUL unit before calling the system, which would otherwise see the name cut short at
 * that unit.
 */
#include <windows.h>

#include <limits>

#include "base/utf.hpp"
#include "platform/durable_file.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/unique_handles_windows.hpp"
#include "platform/windows/writable_file_windows.hpp"

namespace sorrelbay::platform {

namespace {

// Builds the shared NUL error as a Result, so each caller can pass its error on as its own
// Unexpected.
Result<void, IoError> refuse_nul(const std::filesystem::path& path) {
    if (contains_nul(path)) {
        return Unexpected(path_contains_nul_error());
    }
    return {};
}

// Owns a handle for the span of one call.
Result<void, IoError> move_file(const std::filesystem::path& source, const std::filesystem::path& target,
                                DWORD flags) {
    if (auto ok = refuse_nul(source); !ok) return Unexpected(std::move(ok).error());
    if (auto ok = refuse_nul(target); !ok) return Unexpected(std::move(ok).error());
    // MOVEFILE_WRITE_THROUGH makes the call return only after the move has been flushed to disk.
    // Without MOVEFILE_REPLACE_EXISTING, an existing target makes the call fail.
    if (!MoveFileExW(source.c_str(), target.c_str(), flags)) return Unexpected(IoError::last_os_error());
    return {};
}

}  // namespace

Result<WritableFile, IoError> create_truncated_file(const std::filesystem::path& path) {
    if (auto ok = refuse_nul(path); !ok) return Unexpected(std::move(ok).error());
    // A reparse point at the path is opened itself, never followed, and nothing is truncated
    // before the entry opened is known to be a plain file of its own.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Unexpected(IoError::last_os_error());
    WritableFile file(reinterpret_cast<std::intptr_t>(h));
    BY_HANDLE_FILE_INFORMATION info{};
    // A pipe or character device is refused here, before its attributes are read.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        return Unexpected(IoError::from_kind(IoErrorKind::InvalidInput, "not a regular file"));
    }
    if (!GetFileInformationByHandle(h, &info)) return Unexpected(IoError::last_os_error());
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return Unexpected(IoError::from_kind(IoErrorKind::InvalidInput, "not a regular file"));
    }
    // Truncating a file that has more than one name would also empty the data seen through its
    // other names.
    if (info.nNumberOfLinks > 1) {
        return Unexpected(IoError::from_kind(IoErrorKind::InvalidInput, "the file has other hard links"));
    }
    if (!SetEndOfFile(h)) return Unexpected(IoError::last_os_error());  // the position is still 0
    return file;
}

Result<void, IoError> write_all_to_file(const WritableFile& file, std::string_view bytes) {
    while (!bytes.empty()) {
        // Each call writes at most DWORD max / 2, which is 2147483647 bytes, so a 5 GiB buffer
        // takes at least three calls. A short write just loops again from where it stopped.
        const DWORD chunk = bytes.size() > std::numeric_limits<DWORD>::max() / 2
                                ? std::numeric_limits<DWORD>::max() / 2
                                : static_cast<DWORD>(bytes.size());
        DWORD n = 0;
        if (!WriteFile(handle_of(file), bytes.data(), chunk, &n, nullptr)) {
            return Unexpected(IoError::last_os_error());
        }
        // A call that succeeds but writes nothing would loop forever, so it ends the write with
        // WriteZero.
        if (n == 0) return Unexpected(IoError::from_kind(IoErrorKind::WriteZero, "failed to write whole buffer"));
        bytes.remove_prefix(n);
    }
    return {};
}

Result<void, IoError> flush_file_to_disk(const WritableFile& file) {
    if (!FlushFileBuffers(handle_of(file))) return Unexpected(IoError::last_os_error());
    return {};
}

Result<void, IoError> move_file_replacing(const std::filesystem::path& source, const std::filesystem::path& target) {
    return move_file(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

Result<void, IoError> move_file_no_replace(const std::filesystem::path& source, const std::filesystem::path& target) {
    return move_file(source, target, MOVEFILE_WRITE_THROUGH);
}

}  // namespace sorrelbay::platform
