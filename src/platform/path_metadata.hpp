#pragma once

// What the link-free path guard asks of the file system beside the entry facts, on each target.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.hpp"
#include "base/io_error.hpp"
#include "platform/entry_facts.hpp"

namespace sorrelbay::platform {

// Linux: whether the directory at `path`, with the facts read there, is the mount point of a whole
// file system (listed in the mount table at that path with mount root "/"), not a bind mount of a
// directory. Windows has no file systems in its facts and answers false.
Result<bool, IoError> check_whole_file_system_mount_point(const std::filesystem::path& path,
                                                          const EntryFacts& facts);

// The fully resolved absolute form (links followed); on windows with the verbatim prefix.
Result<std::filesystem::path, IoError> canonicalize_path(const std::filesystem::path& path);

Result<std::filesystem::path, IoError> current_directory();

}  // namespace sorrelbay::platform
