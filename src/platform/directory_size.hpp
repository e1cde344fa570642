#pragma once

// How many bytes a directory tree occupies, for an installed application whose source states no
// size. Links and reparse points are never followed, and a hard-linked file counts once, and only
// when every link to it lies inside the tree.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/util/result.hpp"
#include "platform/contracts/io_error.hpp"

namespace sorrelbay::platform {

// The measurement gives up on the entry after this many.
inline constexpr std::uint64_t kDirectorySizeEntryLimit = 500000;

// None when the path is not a plain directory, or when anything in the tree could not be listed
// or read: a partly readable tree is never reported as a smaller size. Callers use 0 for none.
std::optional<std::uint64_t> measure_directory_size(const std::filesystem::path& path);

// The same with another entry limit.
std::optional<std::uint64_t> measure_directory_size(const std::filesystem::path& path, std::uint64_t entry_limit);

// What the measurement reads of one entry, per target.
struct MeasuredEntryFacts {
    std::uint32_t attributes = 0;  // windows file attributes; linux: a symlink reports a reparse point
    std::uint64_t size = 0;
};

struct FileLinkIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file_index = 0;
    std::uint32_t link_count = 1;  // at least 1
};

// The entry itself, links not followed.
Result<MeasuredEntryFacts, IoError> read_measured_entry_facts(const std::filesystem::path& path);

// The identity of a file opened for its attributes only; none when it cannot be opened or asked.
std::optional<FileLinkIdentity> query_file_link_identity(const std::filesystem::path& path);

}  // namespace sorrelbay::platform
