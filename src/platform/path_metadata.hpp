#pragma once

// What the link-free path guard reads of the file system, on each target.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/util/result.hpp"
#include "platform/contracts/io_error.hpp"

namespace sorrelbay::platform {

inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;
inline constexpr std::uint32_t kAttributeOffline = 0x1000;
inline constexpr std::uint32_t kAttributeRecallOnOpen = 0x40000;
inline constexpr std::uint32_t kAttributeRecallOnDataAccess = 0x400000;

// The facts of one entry itself, read without following a link.
struct EntryLinkFacts {
    // Windows file attributes. On linux a symbolic link reports kAttributeReparsePoint and a
    // directory kAttributeDirectory.
    std::uint32_t attributes = 0;
    // The file system (st_dev) on linux; none on windows, where a volume change is a reparse point.
    std::optional<std::uint64_t> device;
    // The mount (statx mount id) on linux, where the kernel reports it: a bind mount of the same
    // file system keeps the device but not the mount.
    std::optional<std::uint64_t> mount;
};

Result<EntryLinkFacts, IoError> read_entry_link_facts(const std::filesystem::path& path);

// Linux: whether the directory at `path`, with the facts read there, is the mount point of a whole
// file system (listed in the mount table at that path with mount root "/"), not a bind mount of a
// directory. Windows has no file systems in its facts and answers false.
Result<bool, IoError> check_whole_file_system_mount_point(const std::filesystem::path& path,
                                                          const EntryLinkFacts& facts);

// The fully resolved absolute form (links followed); on windows with the verbatim prefix.
Result<std::filesystem::path, IoError> canonicalize_path(const std::filesystem::path& path);

Result<std::filesystem::path, IoError> current_directory();

}  // namespace sorrelbay::platform
