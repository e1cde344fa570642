#pragma once

// The facts of one directory entry read without following a link, and the target text of a link:
// what fingerprints of file trees are built from. Nothing here reads file contents.

#include <cstdint>
#include <filesystem>

#include "core/util/result.hpp"
#include "platform/contracts/io_error.hpp"

namespace sorrelbay::platform {

enum class EntryKind : std::uint8_t {
    File,
    Directory,
    // A symbolic link on linux; any reparse point on windows.
    Link,
    // Sockets, FIFOs, devices.
    Other,
};

struct EntryMetadata {
    EntryKind kind = EntryKind::Other;
    // Windows file attributes. On linux a symbolic link reports the reparse-point bit (0x400) and
    // a directory the directory bit (0x10); offline and recall bits never occur there.
    std::uint32_t attributes = 0;
    std::uint64_t size = 0;
    // Last-write time since 1970-01-01 UTC; the seconds are negative before the epoch, the
    // nanoseconds always count forward (0..999999999).
    std::int64_t modified_seconds = 0;
    std::uint32_t modified_nanoseconds = 0;
};

Result<EntryMetadata, IoError> read_entry_metadata(const std::filesystem::path& path);

// The target a link names, as stored in the link; never resolved. Windows reads symbolic links and
// junctions; other reparse kinds, offline files and placeholders fail.
Result<std::filesystem::path, IoError> read_link_target(const std::filesystem::path& path);

}  // namespace sorrelbay::platform
