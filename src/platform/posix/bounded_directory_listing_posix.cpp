/*
 * Lists at most max_items entries of one directory, giving each entry's path with its size and
 * modification time, read without following links. The directory is opened as a descriptor and
 * wrapped in a DIR stream that DirectoryStream closes on every return. Each entry is then examined
 * with fstatat relative to that same descriptor, so sizes come from the directory that was opened
 * and not from a path resolved again. A read error ends the listing as one error item.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/util/utf.hpp"
#include "platform/bounded_directory_listing.hpp"

namespace sorrelbay::platform {

namespace {

// Owns a DIR stream. closedir also closes the descriptor that fdopendir took over, so nothing else
// may close it once the stream exists.
class DirectoryStream {
public:
    explicit DirectoryStream(DIR* dir) noexcept : dir_(dir) {}
    ~DirectoryStream() {
        if (dir_) ::closedir(dir_);
    }
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    DIR* get() const noexcept { return dir_; }

private:
    DIR* dir_;
};

}  // namespace

Result<std::vector<BoundedListingItem>, IoError> list_directory_bounded(const std::filesystem::path& directory,
                                                                        std::uint64_t max_items) {
    if (util::contains_nul(directory.native())) {
        return Unexpected(IoError::from_kind(IoErrorKind::InvalidInput, "path contains a NUL character"));
    }
    // O_DIRECTORY makes a path that is not a directory fail here, before any stream is made.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Unexpected(IoError::last_os_error());
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // The error is taken before close, which may overwrite errno.
        const IoError error = IoError::last_os_error();
        ::close(fd);
        return Unexpected(error);
    }
    const DirectoryStream stream(dir);
    std::vector<BoundedListingItem> items;
    // The bound counts a final error item too, but never "." or "..", which are skipped before
    // they are added.
    while (items.size() < max_items) {
        // readdir returns null both at the end and on failure; only a nonzero errno, reset here,
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (!entry) {
            if (errno != 0) items.emplace_back(Unexpected(IoError::last_os_error()));
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        BoundedListingEntry listed;
        listed.path = directory / entry->d_name;
        struct stat st {};
        // If fstatat fails, the entry is still listed with size and modified left as
        // default-constructed.
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            listed.size = static_cast<std::uint64_t>(st.st_size);
            // A time before the epoch leaves modified unset. For example, tv_sec 2 and tv_nsec 500
            // give 2000000500.
            if (st.st_mtim.tv_sec >= 0) {
                listed.modified = static_cast<UnixNanos>(st.st_mtim.tv_sec) * 1000000000u +
                                  static_cast<UnixNanos>(st.st_mtim.tv_nsec);
            }
        }
        items.emplace_back(std::move(listed));
    }
    return items;
}

}  // namespace sorrelbay::platform
