#pragma once

// The facts of one directory entry itself, read without following a link: what the project
// discovery walks need to decide whether to enter, count or leave out an entry.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/util/result.hpp"
#include "platform/contracts/io_error.hpp"

namespace sorrelbay::platform {

struct EntryFacts {
    // Windows file attributes. On linux a symbolic link reports the reparse-point bit and a
    // directory the directory bit; offline and recall bits are never set there.
    std::uint32_t attributes = 0;
    // The file system (st_dev) and the mount (statx mount id) on linux; none on windows, where a
    // volume change is a reparse point.
    std::optional<std::uint64_t> device;
    std::optional<std::uint64_t> mount;
    // The entry's own size in bytes (a link's own size, not its target's).
    std::uint64_t size = 0;
    // Last write in Unix milliseconds; none when it lies before 1970.
    std::optional<std::uint64_t> modified_unix_ms;
    // Neither a regular file, a directory nor a link (a socket, a FIFO, a device).
    bool special = false;
};

Result<EntryFacts, IoError> read_entry_facts(const std::filesystem::path& path);

}  // namespace sorrelbay::platform
