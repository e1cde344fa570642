/*
 * Reads the facts of a file system entry without following a final link, turning a statx record
 * into an EntryFacts and falling back to lstat only when the kernel reports statx as
 * unimplemented. Both sources go through set_type for the type and attribute fields and
 * clamp_links for the link count, so they fill the same fields the same way. Creation time and
 * mount id come only from statx. read_opened_entry_facts passes straight through to
 * read_entry_facts.
 */
#include "platform/posix/entry_facts_posix.hpp"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <limits>

#include "base/unix_time.hpp"

namespace sorrelbay::platform {

namespace {

// Maps the file-type bits of a mode to an entry type and attributes. Sockets, FIFOs and devices
// all become Special with normal attributes, and only a link gets a reparse tag.
void set_type(EntryFacts& facts, unsigned mode) {
    if (S_ISLNK(mode)) {
        facts.type = EntryType::Link;
        facts.attributes = kAttributeReparsePoint;
        facts.reparse_tag = kReparseTagSymlink;
    } else if (S_ISDIR(mode)) {
        facts.type = EntryType::Directory;
        facts.attributes = kAttributeDirectory;
    } else if (S_ISREG(mode)) {
        facts.type = EntryType::File;
        facts.attributes = kAttributeNormal;
    } else {
        facts.type = EntryType::Special;
        facts.attributes = kAttributeNormal;
    }
}

// Saturates rather than truncates: a count of 4294967296 becomes 4294967295 instead of wrapping to
// 0.
std::uint32_t clamp_links(std::uint64_t links) {
    if (links > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(links);
}

// Kernels without statx: the same facts from lstat, without a creation time or mount id.
Result<EntryFacts, IoError> facts_from_lstat(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Unexpected(IoError::last_os_error());
    EntryFacts facts;
    set_type(facts, st.st_mode);
    // A negative st_size is reported as zero.
    facts.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0u;
    facts.accessed_unix_ms = util::unix_ms_from_timespec(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    facts.modified_unix_ms = util::unix_ms_from_timespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    facts.modified_seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    facts.modified_nanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    // Identity is the device and inode pair, so two names for one inode on the same device give
    // the same identity.
    facts.identity = EntryIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    facts.link_count = clamp_links(static_cast<std::uint64_t>(st.st_nlink));
    facts.device = static_cast<std::uint64_t>(st.st_dev);
    return facts;
}

}  // namespace

namespace posix {

EntryFacts facts_from_statx(const struct statx& stx) {
    EntryFacts facts;
    set_type(facts, stx.stx_mode);
    facts.size = stx.stx_size;
    // Creation time stays unset when the file system leaves STATX_BTIME out of stx_mask.
    if ((stx.stx_mask & STATX_BTIME) != 0) {
        facts.created_unix_ms = util::unix_ms_from_timespec(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec);
    }
    facts.accessed_unix_ms = util::unix_ms_from_timespec(stx.stx_atime.tv_sec, stx.stx_atime.tv_nsec);
    facts.modified_unix_ms = util::unix_ms_from_timespec(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
    facts.modified_seconds = static_cast<std::int64_t>(stx.stx_mtime.tv_sec);
    facts.modified_nanoseconds = stx.stx_mtime.tv_nsec;
    // Rebuilds a single device number from the split major and minor, so identity and device have
    // the same form as st_dev gives in the lstat path.
    const auto device = static_cast<std::uint64_t>(makedev(stx.stx_dev_major, stx.stx_dev_minor));
    facts.identity = EntryIdentity{device, stx.stx_ino};
    facts.link_count = clamp_links(stx.stx_nlink);
    facts.device = device;
    // The mount id is set only when the kernel reports it.
    if ((stx.stx_mask & STATX_MNT_ID) != 0) facts.mount = stx.stx_mnt_id;
    return facts;
}

}  // namespace posix

Result<EntryFacts, IoError> read_entry_facts(const std::filesystem::path& path) {
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    struct statx stx {};
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME | STATX_MNT_ID;
    // AT_SYMLINK_NOFOLLOW describes a final link itself, and AT_NO_AUTOMOUNT keeps the lookup from
    // triggering an automount.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &stx) == 0) {
        return posix::facts_from_statx(stx);
    }
    // Only ENOSYS, meaning no statx in the kernel, falls back to lstat; any other failure, such as
    // ENOENT, is returned as it is.
    if (errno != ENOSYS) return Unexpected(IoError::last_os_error());
    return facts_from_lstat(path);
}

// Nothing is opened here; the result is exactly that of read_entry_facts on the same path.
Result<EntryFacts, IoError> read_opened_entry_facts(const std::filesystem::path& path) {
    return read_entry_facts(path);
}

}  // namespace sorrelbay::platform
