#include <windows.h>

#include "platform/deletion_fs.hpp"
#include "platform/entry_facts.hpp"
#include "platform/plain_file.hpp"

namespace sorrelbay::platform {

namespace {

Unexpected<PlainFileReadError> failed(PlainFileReadFailure failure, IoError error) {
    return Unexpected(PlainFileReadError{failure, std::move(error)});
}

}  // namespace

Result<std::string, PlainFileReadError> read_plain_file_capped(const std::filesystem::path& path,
                                                               std::size_t max_bytes, FinalLink link) {
    if (contains_nul(path)) return failed(PlainFileReadFailure::Io, path_contains_nul_error());
    // Not followed, the entry itself is opened, never a link target; directories open too, so they
    // can be told apart.
    const bool followed = link == FinalLink::Followed;
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followed ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const DWORD refused = followed ? FILE_ATTRIBUTE_DIRECTORY : (kRefusedEntryAttributes | kAttributeDirectory);
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return failed(PlainFileReadFailure::NotFound, IoError::from_os_code(static_cast<std::int32_t>(error)));
        }
        return failed(PlainFileReadFailure::Io, IoError::from_os_code(static_cast<std::int32_t>(error)));
    }
    const NativeHandle guard(reinterpret_cast<std::intptr_t>(handle));
    const auto not_plain = [] {
        return failed(PlainFileReadFailure::NotPlainFile, IoError::from_kind(IoErrorKind::InvalidInput, "not a plain file"));
    };
    // The type first: a pipe or a device has no file information to read (Wine answers error 87
    // for a FIFO or a link to a device), and is no plain file whatever its attributes.
    if (GetFileType(handle) != FILE_TYPE_DISK) return not_plain();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return failed(PlainFileReadFailure::Io, IoError::last_os_error());
    if ((info.dwFileAttributes & refused) != 0) return not_plain();
    const auto too_large = [] {
        return failed(PlainFileReadFailure::TooLarge, IoError::from_kind(IoErrorKind::FileTooLarge, "file too large"));
    };
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > max_bytes) return too_large();
    // The size may change while reading: read one byte past the cap to notice.
    std::string content(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) {
            if (content.size() > max_bytes) return too_large();
            content.resize(std::min(max_bytes + 1, content.size() * 2 + 1));
        }
        const std::size_t want = std::min<std::size_t>(content.size() - used, 1u << 20);
        DWORD got = 0;
        if (!ReadFile(handle, content.data() + used, static_cast<DWORD>(want), &got, nullptr)) {
            return failed(PlainFileReadFailure::Io, IoError::last_os_error());
        }
        if (got == 0) break;
        used += got;
    }
    if (used > max_bytes) return too_large();
    content.resize(used);
    return content;
}

}  // namespace sorrelbay::platform
