/*
 * Reads basic metadata of an entry with lstat, so a final link is described rather than followed,
 * and reads a link's target with readlink. Both refuse a path with an embedded NUL before making
 * any system call, and that guard and its error are all they share.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "core/util/utf.hpp"
#include "platform/entry_metadata.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::platform {

namespace {

IoError nul_error() { return IoError::from_kind(IoErrorKind::InvalidInput, "path contains a NUL character"); }

}  // namespace

Result<EntryMetadata, IoError> read_entry_metadata(const std::filesystem::path& path) {
    if (util::contains_nul(path.native())) return Unexpected(nul_error());
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Unexpected(IoError::last_os_error());
    EntryMetadata out;
    // Only regular files, directories and links set a kind; a FIFO, socket or device keeps
    // whatever kind and attributes EntryMetadata starts with.
    if (S_ISREG(st.st_mode)) {
        out.kind = EntryKind::File;
    } else if (S_ISDIR(st.st_mode)) {
        out.kind = EntryKind::Directory;
        out.attributes |= kAttributeDirectory;
    } else if (S_ISLNK(st.st_mode)) {
        out.kind = EntryKind::Link;
        out.attributes |= kAttributeReparsePoint;
    }
    // A negative st_size is reported as zero.
    out.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    out.modified_seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    out.modified_nanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    return out;
}

Result<std::filesystem::path, IoError> read_link_target(const std::filesystem::path& path) {
    if (util::contains_nul(path.native())) return Unexpected(nul_error());
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return Unexpected(IoError::last_os_error());
        // A count below the buffer size means the whole target fit; readlink adds no terminator
        // and gives no sign of truncation, so a full buffer may hold a cut target.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(n)));
        }
        // Possibly cut: try again with room to spare. Link targets are bounded by PATH_MAX.
        if (buffer.size() >= 1u << 16) {
            // Doubling from 256 reaches 65536 after eight growths, and a target that still fills
            // that buffer is refused.
            return Unexpected(IoError::from_kind(IoErrorKind::InvalidData, "link target is too long"));
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace sorrelbay::platform
