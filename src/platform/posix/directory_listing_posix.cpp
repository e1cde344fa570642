/*
 * Lists one directory by path through a readdir stream, stopping after max_items items, and fills
 * each entry's type, size and modification time from statx, or fstatat, relative to the listed
 * directory's descriptor. The listed directory's own placement is read first so that each
 * subdirectory can be compared with it. A subdirectory on another device or mount is marked as
 * both directory and reparse point and flagged other_file_system. A read error ends the listing as
 * one last error item after the entries read so far.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "base/utf.hpp"
#include "platform/directory_listing.hpp"
#include "platform/path_metadata.hpp"
#include "platform/posix/unique_handles_posix.hpp"

namespace sorrelbay::platform {

namespace {

// Where an entry lives: its file system, and its mount where the kernel tells it (a bind mount
// keeps the file system but not the mount).
struct Placement {
    std::uint64_t device = 0;
    std::optional<std::uint64_t> mount;
    unsigned mode = 0;
    std::uint64_t size = 0;
    std::optional<UnixNanos> modified;
};

std::optional<UnixNanos> unix_nanos_of(std::int64_t seconds, std::uint32_t nanoseconds) {
    // Times before the epoch give no value. Example: 2 s and 5 ns give 2000000005.
    if (seconds < 0) return std::nullopt;
    return static_cast<UnixNanos>(seconds) * 1000000000u + nanoseconds;
}

std::optional<Placement> placement_at(int dir_fd, const char* name, int flags) {
    struct statx stx {};
    if (::statx(dir_fd, name, flags | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MNT_ID | STATX_SIZE | STATX_MTIME,
                &stx) == 0) {
        // statx reports the device as major and minor numbers; makedev rebuilds the st_dev form so
        // it matches what the fstatat fallback gives.
        Placement placement{makedev(stx.stx_dev_major, stx.stx_dev_minor), std::nullopt, stx.stx_mode, stx.stx_size,
                            unix_nanos_of(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec)};
        if ((stx.stx_mask & STATX_MNT_ID) != 0) placement.mount = stx.stx_mnt_id;
        return placement;
    }
    // Only a kernel without statx falls back to fstatat, which reports no mount; any other failure
    // gives no placement.
    if (errno != ENOSYS) return std::nullopt;
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, flags | AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return Placement{static_cast<std::uint64_t>(st.st_dev), std::nullopt, st.st_mode,
                     static_cast<std::uint64_t>(st.st_size),
                     unix_nanos_of(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec))};
}

// The attributes of one entry, read relative to the listed directory without following a link.
// Crossing onto another file system or mount counts as a link, as everywhere in this layer.
void read_entry_attributes(int dir_fd, const char* name, const Placement& listed, DirectoryListingEntry& entry) {
    const auto placement = placement_at(dir_fd, name, 0);
    // Without metadata the entry keeps its default attributes, size and time.
    if (!placement) return;
    std::uint32_t attributes = 0;
    if (S_ISLNK(placement->mode)) attributes |= kAttributeReparsePoint;
    if (S_ISDIR(placement->mode)) {
        attributes |= kAttributeDirectory;
        if (placement->device != listed.device ||
            (placement->mount && listed.mount && *placement->mount != *listed.mount)) {
            attributes |= kAttributeReparsePoint;
            entry.other_file_system = true;
        }
    }
    entry.attributes = attributes;
    entry.size = placement->size;
    entry.modified = placement->modified;
}

}  // namespace

Result<std::vector<DirectoryListingItem>, IoError> list_directory_entries(const std::filesystem::path& directory,
                                                                        std::uint64_t max_items) {
    // The path is checked for NUL first because c_str would end the text at that point.
    if (contains_nul(directory)) {
        return Unexpected(path_contains_nul_error());
    }
    posix::UniqueFd opened(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened) return Unexpected(IoError::last_os_error());
    const int fd = opened.get();
    DIR* dir = ::fdopendir(fd);
    // If fdopendir fails, opened still owns the descriptor.
    if (!dir) return Unexpected(IoError::last_os_error());
    // The stream owns the descriptor from here.
    opened.release();
    const posix::UniqueDirectoryStream stream(dir);
    // fd is still usable after release because the stream holds it; AT_EMPTY_PATH reads the listed
    // directory itself.
    const auto listed = placement_at(fd, "", AT_EMPTY_PATH);
    if (!listed) return Unexpected(IoError::last_os_error());

    std::vector<DirectoryListingItem> items;
    // A max_items of 0 gives an empty list without reading; "." and ".." are skipped before they
    // count toward the limit.
    while (items.size() < max_items) {
        // errno is cleared so that a null from readdir can be told apart: the end of the stream
        // leaves it at 0, and a failure sets it.
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (!entry) {
            if (errno != 0) items.emplace_back(Unexpected(IoError::last_os_error()));
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        DirectoryListingEntry listed_entry;
        listed_entry.path = directory / entry->d_name;
        read_entry_attributes(fd, entry->d_name, *listed, listed_entry);
        items.emplace_back(std::move(listed_entry));
    }
    return items;
}

}  // namespace sorrelbay::platform
