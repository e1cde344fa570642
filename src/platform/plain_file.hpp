#pragma once

// Reading a whole small file: only a plain file (a regular file that is no link, reparse point,
// cloud placeholder, directory, pipe or device) and only up to a size cap. Opening never blocks on
// a pipe and never recalls a placeholder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::platform {

enum class PlainFileReadFailure : std::uint8_t {
    // Nothing of that name (or a missing directory on the way).
    NotFound,
    // The entry exists but is not a plain file.
    NotPlainFile,
    // The file holds more than the cap.
    TooLarge,
    // Any other failure to open or read.
    Io,
};

struct PlainFileReadError {
    PlainFileReadFailure failure = PlainFileReadFailure::Io;
    IoError error = IoError::from_kind(IoErrorKind::Other, "plain file read failed");
};

// Whether a link at the path's last component is followed. Followed, the file it leads to is read
// under the same rules, except that on windows only a directory is refused among the attributes.
enum class FinalLink : std::uint8_t { NotFollowed, Followed };

// The whole content, at most `max_bytes` bytes: the one bounded reader of a whole file. Callers
// that tell the failures apart in their own words map PlainFileReadFailure themselves.
Result<std::string, PlainFileReadError> read_plain_file_capped(const std::filesystem::path& path,
                                                               std::size_t max_bytes,
                                                               FinalLink link = FinalLink::NotFollowed);

inline constexpr std::string_view kNotAPlainFile = "not a plain file";
inline constexpr std::string_view kFileTooLarge = "file exceeds the size limit";

// The same read with one error: a missing file or a failed read keeps its system error, an entry
// that is not a plain file reads kNotAPlainFile, one over the cap kFileTooLarge.
Result<std::string, IoError> read_small_plain_file(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace sorrelbay::platform
