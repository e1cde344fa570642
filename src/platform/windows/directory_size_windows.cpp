/*
 * Reads the facts a size measurement needs about one entry without following reparse points. Its
 * attributes and byte size come from the attribute query. Its volume, file index and link count
 * come separately from an opened handle, and together these tell when two names reach the same
 * file.
 */
#include <windows.h>

#include "core/util/utf.hpp"
#include "platform/directory_size.hpp"
#include "platform/windows/wide_text.hpp"

namespace sorrelbay::platform {

namespace {

// Closes the handle it holds unless it is INVALID_HANDLE_VALUE, the value CreateFileW returns on
// failure; copying is deleted so the handle is closed once.
class HandleGuard {
public:
    explicit HandleGuard(HANDLE handle) noexcept : handle_(handle) {}
    ~HandleGuard() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    HANDLE get() const noexcept { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

Result<MeasuredEntryFacts, IoError> read_measured_entry_facts(const std::filesystem::path& path) {
    if (util::contains_nul(win::path_units(path))) {
        return Unexpected(IoError::from_kind(IoErrorKind::InvalidInput, "path contains a NUL character"));
    }
    // The entry itself: a reparse point is reported, not followed.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return Unexpected(IoError::last_os_error());
    }
    MeasuredEntryFacts facts;
    facts.attributes = data.dwFileAttributes;
    // The two 32-bit halves form one size: high 1 and low 5 give 4294967301 bytes.
    facts.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return facts;
}

std::optional<FileLinkIdentity> query_file_link_identity(const std::filesystem::path& path) {
    HandleGuard file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    // Any failure gives no identity and keeps no error code.
    if (file.get() == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    FileLinkIdentity identity;
    identity.volume = info.dwVolumeSerialNumber;
    identity.file_index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    // A reported count of zero becomes one.
    identity.link_count = info.nNumberOfLinks == 0 ? 1 : info.nNumberOfLinks;
    return identity;
}

}  // namespace sorrelbay::platform
