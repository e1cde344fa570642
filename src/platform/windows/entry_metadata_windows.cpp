/*
 * Reads an entry's kind, size and modified time from its path, and reads what a symbolic link or
 * mount point points to by parsing the raw reparse buffer. Because the metadata comes from the
 * attribute data, any reparse point, whether it points to a file or a directory, is a Link.
 * read_link_target takes the buffer from read_reparse_data and reads its little-endian fields by
 * hand. It accepts only the two tags it knows and refuses a name that runs past the returned
 * bytes.
 */
#include <windows.h>

#include <cstring>
#include <vector>

#include "core/util/utf.hpp"
#include "platform/entry_metadata.hpp"
#include "platform/path_metadata.hpp"
#include "platform/windows/reparse_data.hpp"
#include "platform/windows/wide_text.hpp"

namespace sorrelbay::platform {

namespace {

constexpr std::uint64_t kTicksAtUnixEpoch = 116444736000000000ULL;
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr DWORD kReparseTagSymlink = 0xA000000CUL;
constexpr DWORD kReparseTagMountPoint = 0xA0000003UL;
// Header of a reparse buffer: tag, data length, reserved.
constexpr std::size_t kReparseHeaderSize = 8;

IoError nul_error() { return IoError::from_kind(IoErrorKind::InvalidInput, "path contains a NUL character"); }

// Assembles the value byte by byte in little-endian order, so the buffer needs no particular
// alignment.
std::uint16_t read_u16(const unsigned char* p) noexcept {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t read_u32(const unsigned char* p) noexcept {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

IoError unreadable_target() {
    return IoError::from_kind(IoErrorKind::Unsupported, "the reparse point's target cannot be read");
}

}  // namespace

Result<EntryMetadata, IoError> read_entry_metadata(const std::filesystem::path& path) {
    if (util::contains_nul(win::path_units(path))) return Unexpected(nul_error());
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return Unexpected(IoError::last_os_error());
    }
    EntryMetadata out;
    out.attributes = data.dwFileAttributes;
    // The reparse-point bit is tested before the directory bit, so a directory junction counts as
    // a Link.
    if ((data.dwFileAttributes & kAttributeReparsePoint) != 0) {
        out.kind = EntryKind::Link;
    } else if ((data.dwFileAttributes & kAttributeDirectory) != 0) {
        out.kind = EntryKind::Directory;
    } else {
        out.kind = EntryKind::File;
    }
    out.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const std::uint64_t ticks = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                data.ftLastWriteTime.dwLowDateTime;
    // Ticks are 100 ns units since 1601; shift to the Unix epoch with a floor division.
    const std::int64_t since_epoch = ticks >= kTicksAtUnixEpoch
                                         ? static_cast<std::int64_t>(ticks - kTicksAtUnixEpoch)
                                         : -static_cast<std::int64_t>(kTicksAtUnixEpoch - ticks);
    std::int64_t seconds = since_epoch / kTicksPerSecond;
    std::int64_t rest = since_epoch % kTicksPerSecond;
    if (rest < 0) {
        rest += kTicksPerSecond;
        --seconds;
    }
    out.modified_seconds = seconds;
    out.modified_nanoseconds = static_cast<std::uint32_t>(rest * 100);
    return out;
}

Result<std::filesystem::path, IoError> read_link_target(const std::filesystem::path& path) {
    if (util::contains_nul(win::path_units(path))) return Unexpected(nul_error());
    auto data = win::read_reparse_data(path, FILE_READ_ATTRIBUTES, true);
    if (!data) return Unexpected(data.error());
    const std::vector<std::uint8_t>& buffer = *data;
    const std::size_t returned = buffer.size();
    // The header and the four u16 name fields, 16 bytes in all, must be present before any field
    // is read.
    if (returned < kReparseHeaderSize + 8) return Unexpected(unreadable_target());
    const DWORD tag = read_u32(buffer.data());
    std::size_t names_start = kReparseHeaderSize + 8;
    // A symbolic link's names start after its 4-byte flags, at byte 20; a mount point's names
    // start at byte 16.
    if (tag == kReparseTagSymlink) {
        names_start += 4;  // flags
    } else if (tag != kReparseTagMountPoint) {
        return Unexpected(unreadable_target());
    }
    const unsigned char* fields = buffer.data() + kReparseHeaderSize;
    const std::size_t substitute_offset = read_u16(fields);
    const std::size_t substitute_length = read_u16(fields + 2);
    const std::size_t print_offset = read_u16(fields + 4);
    const std::size_t print_length = read_u16(fields + 6);
    // The print name is the form the link was made with; the substitute name is the fallback.
    std::size_t offset = print_offset;
    std::size_t length = print_length;
    // An empty print name falls back to the substitute name.
    if (length == 0) {
        offset = substitute_offset;
        length = substitute_length;
    }
    // Offsets count from the start of the name area. With names_start 20, offset 0 and length 10,
    // the name is bytes 20..29, which is five wide units. An odd length cannot be a whole number
    // of UTF-16 units.
    if (names_start + offset + length > returned || length % 2 != 0) return Unexpected(unreadable_target());
    std::wstring target(length / 2, L'\0');
    std::memcpy(target.data(), buffer.data() + names_start + offset, length);
    return std::filesystem::path(target);
}

}  // namespace sorrelbay::platform
