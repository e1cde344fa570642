/*
 * Reads the target that a symbolic link or mount point stores in its reparse data. The raw buffer
 * is parsed by hand: the tag, then four 16-bit offsets and lengths, then the name area. For
 * symbolic links the name area starts four bytes later because of their flags field.
 */
#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/entry_facts.hpp"
#include "platform/link_target.hpp"
#include "platform/windows/reparse_data.hpp"
#include "platform/windows/wide_text.hpp"

namespace sorrelbay::platform {

namespace {

// Header of a reparse buffer: tag, data length, reserved.
constexpr std::size_t kReparseHeaderSize = 8;

// Little-endian reads from raw bytes that need no alignment.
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

Result<std::filesystem::path, IoError> read_link_target(const std::filesystem::path& path) {
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    auto data = win::read_reparse_data(path, FILE_READ_ATTRIBUTES, true);
    if (!data) return Unexpected(data.error());
    const std::vector<std::uint8_t>& buffer = *data;
    const std::size_t returned = buffer.size();
    // The 8-byte header and the four 16-bit name fields must be present, 16 bytes in all.
    if (returned < kReparseHeaderSize + 8) return Unexpected(unreadable_target());
    const DWORD tag = read_u32(buffer.data());
    // Names begin at byte 16 for a mount point and at byte 20 for a symbolic link. Any other tag
    // is refused as Unsupported.
    std::size_t names_start = kReparseHeaderSize + 8;
    if (tag == kReparseTagSymlink) {
        names_start += 4;  // flags
    } else if (tag != kReparseTagMountPoint) {
        return Unexpected(unreadable_target());
    }
    const unsigned char* fields = buffer.data() + kReparseHeaderSize;
    // Offsets and lengths are in bytes, counted from the start of the name area.
    const std::size_t substitute_offset = read_u16(fields);
    const std::size_t substitute_length = read_u16(fields + 2);
    const std::size_t print_offset = read_u16(fields + 4);
    const std::size_t print_length = read_u16(fields + 6);
    // The print name is the form the link was made with; the substitute name is the fallback.
    std::size_t offset = print_offset;
    std::size_t length = print_length;
    if (length == 0) {
        offset = substitute_offset;
        length = substitute_length;
    }
    // The chosen name must lie wholly inside the returned bytes and hold a whole number of UTF-16
    // units. For example, names at 20 with offset 10 and length 14 need 44 bytes. The name has no
    // terminator, since its length is given.
    if (names_start + offset + length > returned || length % 2 != 0) return Unexpected(unreadable_target());
    std::wstring target(length / 2, L'\0');
    std::memcpy(target.data(), buffer.data() + names_start + offset, length);
    return std::filesystem::path(target);
}

}  // namespace sorrelbay::platform
