#pragma once

// The facts that pin one regular file, so that a program found at lookup time can be checked to be
// the same file just before it is started.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace sorrelbay::platform {

// Nanoseconds since the Unix epoch.
__extension__ typedef unsigned __int128 UnixNanos;

struct FileIdentity {
    // Canonical path: the verbatim form on windows, realpath on linux.
    std::filesystem::path path;
    std::optional<UnixNanos> modified;
    std::optional<UnixNanos> created;
    // windows: the volume's file index; linux: the inode number.
    std::uint64_t file_index = 0;
    // windows: the volume serial number; linux: the device number, which needs 64 bits.
    std::uint64_t volume_serial = 0;
    std::uint64_t size = 0;
};

// None on every failure: a relative path, a path that cannot be opened for reading, a directory,
// or (windows) a name-surrogate reparse file. A path through a symbolic link yields its target.
std::optional<FileIdentity> capture_file_identity(const std::filesystem::path& path);

// Whether the path names a program the runner may start: on windows an ".exe" extension (ASCII
// case-insensitive); on linux a regular file with an execute permission bit.
bool is_startable_program(const std::filesystem::path& canonical_path);

}  // namespace sorrelbay::platform
