/*
 * Captures what identifies a file on disk for an absolute path: its canonical verbatim path, size,
 * times, volume serial number and file index. canonicalize_verbatim opens the path with links
 * followed and asks for its final path. capture_file_identity then opens that canonical path for
 * reading, refuses directories and some reparse points, and reads the handle's information. Any
 * failure along the way gives nullopt rather than an error.
 */
#include <windows.h>

#include "base/utf.hpp"
#include "platform/command/file_identity.hpp"
#include "platform/windows/unique_handles_windows.hpp"

namespace sorrelbay::platform {

namespace {

constexpr std::uint64_t kUnixEpochFiletime = 116444736000000000ull;

std::optional<UnixNanos> nanos(const FILETIME& time) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // Times before 1970 have no Unix nanoseconds and give nullopt. Any later time is converted by
    // multiplying each 100 ns tick by 100.
    if (ticks < kUnixEpochFiletime) return std::nullopt;
    return static_cast<UnixNanos>(ticks - kUnixEpochFiletime) * 100u;
}

// The operating system's canonical form of a path (the \\?\ verbatim form), links resolved.
std::optional<std::filesystem::path> canonicalize_verbatim(const std::filesystem::path& path) {
    // Without FILE_FLAG_OPEN_REPARSE_POINT the open follows links, so the final path names their
    // target.
    win::UniqueKernelHandle probe{CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (probe.get() == INVALID_HANDLE_VALUE) return std::nullopt;
    std::wstring buffer(512, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD n = GetFinalPathNameByHandleW(probe.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return std::nullopt;
        // An n below the buffer size is the final path's length; otherwise n is the size needed
        // and the buffer grows, for three attempts in all.
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        buffer.resize(n + 1);
    }
    return std::nullopt;
}

// The standard library does not count the verbatim form (\\?\C:\...) as absolute.
bool is_absolute_windows_path(const std::wstring& text) {
    // A path counts as absolute if it starts with two separators, as a UNC or verbatim path does,
    // or with a drive letter, a colon and a separator. C:foo does not count.
    if (text.size() >= 2 && (text[0] == L'\\' || text[0] == L'/') && (text[1] == L'\\' || text[1] == L'/')) return true;
    return text.size() >= 3 && ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z')) &&
           text[1] == L':' && (text[2] == L'\\' || text[2] == L'/');
}

}  // namespace

std::optional<FileIdentity> capture_file_identity(const std::filesystem::path& path) {
    if (!is_absolute_windows_path(path.native()) || util::contains_nul(std::u16string_view(
                                   reinterpret_cast<const char16_t*>(path.native().data()), path.native().size()))) {
        return std::nullopt;
    }
    const auto canonical_path = canonicalize_verbatim(path);
    if (!canonical_path) return std::nullopt;
    const std::filesystem::path& canonical = *canonical_path;
    win::UniqueKernelHandle file{CreateFileW(canonical.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.get() == INVALID_HANDLE_VALUE) return std::nullopt;
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic)) return std::nullopt;
    if (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
    if (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag)) return std::nullopt;
        if (tag.ReparseTag & 0x20000000u) return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    FileIdentity identity;
    // The stored path is the canonical one, not the path the caller gave.
    identity.path = canonical;
    identity.modified = nanos(info.ftLastWriteTime);
    identity.created = nanos(info.ftCreationTime);
    identity.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    identity.volume_serial = info.dwVolumeSerialNumber;
    identity.file_index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return identity;
}

bool is_startable_program(const std::filesystem::path& canonical_path) {
    const auto ext = canonical_path.extension().native();
    // Only an extension of exactly four units, a '.' followed by exe in either case, counts:
    // app.EXE does, and app.exes does not.
    if (ext.size() != 4 || ext[0] != L'.') return false;
    const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    return lower(ext[1]) == L'e' && lower(ext[2]) == L'x' && lower(ext[3]) == L'e';
}

}  // namespace sorrelbay::platform
