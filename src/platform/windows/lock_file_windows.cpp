/*
 * Opens and locks a lock file on Windows using LockFileEx over one range that covers the whole
 * file, shared or exclusive. The handle is kept in LockFile as an integer and cast back for each
 * call. try_lock_whole_file returns at once with Contended when another holder blocks it, and
 * lock_whole_file_waiting blocks until it gets the lock. unlock_whole_file releases the same
 * range.
 */
#include <windows.h>

#include "base/utf.hpp"
#include "platform/lock_file.hpp"

namespace sorrelbay::platform {

namespace {

HANDLE handle_of(const LockFile& file) { return reinterpret_cast<HANDLE>(file.native()); }

// The whole file: offset 0, length 2^64 - 1.
constexpr DWORD kRangeLow = 0xFFFFFFFFu;
constexpr DWORD kRangeHigh = 0xFFFFFFFFu;

}  // namespace

Result<LockFile, IoError> open_lock_file(const std::filesystem::path& path) {
    // The native path is read as UTF-16 units to look for a NUL before the system sees the name.
    if (util::contains_nul(std::u16string_view(reinterpret_cast<const char16_t*>(path.native().data()),
                                               path.native().size()))) {
        return Unexpected(path_contains_nul_error());
    }
    // OPEN_ALWAYS creates the file when it is absent and opens it otherwise. All sharing is
    // allowed, so other processes contend through the lock rather than through the open.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, 0,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE) return Unexpected(IoError::last_os_error());
    return LockFile(reinterpret_cast<std::intptr_t>(h));
}

Result<LockAttempt, IoError> try_lock_whole_file(const LockFile& file, bool exclusive) {
    // A zeroed OVERLAPPED puts the start of the range at offset 0.
    OVERLAPPED overlapped{};
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
    if (exclusive) flags |= LOCKFILE_EXCLUSIVE_LOCK;
    if (LockFileEx(handle_of(file), flags, 0, kRangeLow, kRangeHigh, &overlapped)) return LockAttempt::Acquired;
    const DWORD err = GetLastError();
    // Both violation codes, and any code mapped to WouldBlock, count as contention. Every other
    // failure is an error carrying its code.
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION ||
        io_error_kind_from_windows_code(err) == IoErrorKind::WouldBlock) {
        return LockAttempt::Contended;
    }
    return Unexpected(IoError::from_os_code(static_cast<std::int32_t>(err)));
}

Result<void, IoError> lock_whole_file_waiting(const LockFile& file, bool exclusive) {
    OVERLAPPED overlapped{};
    const DWORD flags = exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
    if (LockFileEx(handle_of(file), flags, 0, kRangeLow, kRangeHigh, &overlapped)) return {};
    return Unexpected(IoError::last_os_error());
}

Result<void, IoError> unlock_whole_file(const LockFile& file) {
    OVERLAPPED overlapped{};
    // The range must match the locked one: offset 0 and the same length.
    if (UnlockFileEx(handle_of(file), 0, kRangeLow, kRangeHigh, &overlapped)) return {};
    return Unexpected(IoError::last_os_error());
}

}  // namespace sorrelbay::platform
