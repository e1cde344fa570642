#include <windows.h>

#include "core/util/utf.hpp"
#include "platform/atomic_file.hpp"
#include "platform/durable_file.hpp"
#include "platform/path_metadata.hpp"
#include "platform/windows/wide_text.hpp"

namespace sorrelbay::platform {

namespace {

IoError nul_error() { return IoError::from_kind(IoErrorKind::InvalidInput, "path contains a NUL character"); }

bool has_nul(const std::filesystem::path& path) { return util::contains_nul(win::path_units(path)); }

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

}  // namespace

Result<FileEntryFacts, IoError> read_file_entry_facts(const std::filesystem::path& path) {
    if (has_nul(path)) return Unexpected(nul_error());
    // The attributes of the entry itself: a reparse point is reported, not followed.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return Unexpected(IoError::last_os_error());
    }
    FileEntryFacts facts;
    facts.attributes = static_cast<std::uint32_t>(data.dwFileAttributes);
    facts.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    facts.plain_file = (data.dwFileAttributes & kNotPlain) == 0;
    return facts;
}

Result<std::string, IoError> read_file_bounded(const std::filesystem::path& path, std::size_t max_bytes) {
    if (has_nul(path)) return Unexpected(nul_error());
    const Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return Unexpected(IoError::last_os_error());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return Unexpected(IoError::last_os_error());
    if ((info.dwFileAttributes & kNotPlain) != 0) {
        return Unexpected(IoError::from_kind(IoErrorKind::InvalidInput, "not a regular file"));
    }
    std::string bytes;
    char buffer[65536];
    while (true) {
        DWORD n = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) return Unexpected(IoError::last_os_error());
        if (n == 0) return bytes;
        if (bytes.size() + n > max_bytes) {
            return Unexpected(IoError::from_kind(IoErrorKind::FileTooLarge, "file exceeds the size limit"));
        }
        bytes.append(buffer, n);
    }
}

Result<WritableFile, IoError> create_new_file(const std::filesystem::path& path) {
    if (has_nul(path)) return Unexpected(nul_error());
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
    if (has_nul(path)) return Unexpected(nul_error());
    if (!DeleteFileW(path.c_str())) return Unexpected(IoError::last_os_error());
    return {};
}

}  // namespace sorrelbay::platform
