/*
 * Reads facts of one path without following a final symlink. lstat gives its type bits and size,
 * and an O_PATH descriptor gives the device, inode and hard-link count that identify the file
 * across its names.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <limits>

#include "platform/directory_size.hpp"
#include "platform/path_metadata.hpp"
#include "platform/posix/directory_frames_posix.hpp"

namespace sorrelbay::platform {

Result<MeasuredEntryFacts, IoError> read_measured_entry_facts(const std::filesystem::path& path) {
    if (path.native().find('\0') != std::string::npos) {
        return Unexpected(IoError::from_kind(IoErrorKind::InvalidInput, "path contains a NUL character"));
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Unexpected(IoError::last_os_error());
    MeasuredEntryFacts facts;
    if (S_ISLNK(st.st_mode)) facts.attributes |= kAttributeReparsePoint;
    if (S_ISDIR(st.st_mode)) facts.attributes |= kAttributeDirectory;
    // A negative st_size is read as 0.
    facts.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    return facts;
}

std::optional<FileLinkIdentity> query_file_link_identity(const std::filesystem::path& path) {
    // O_PATH opens for the metadata alone, like an open for attributes only; a link is not followed.
    posix::UniqueFd fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    // A failed open or a failed fstat gives no identity rather than an error.
    if (!fd.valid()) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::nullopt;
    FileLinkIdentity identity;
    identity.volume = static_cast<std::uint64_t>(st.st_dev);
    identity.file_index = static_cast<std::uint64_t>(st.st_ino);
    const auto links = static_cast<std::uint64_t>(st.st_nlink);
    // The count is clamped to the range 1 through the 32-bit maximum: 0 becomes 1, 5 stays 5, and
    // anything above UINT32_MAX is held at it.
    identity.link_count = links == 0 ? 1
                          : links > std::numeric_limits<std::uint32_t>::max()
                              ? std::numeric_limits<std::uint32_t>::max()
                              : static_cast<std::uint32_t>(links);
    return identity;
}

}  // namespace sorrelbay::platform
