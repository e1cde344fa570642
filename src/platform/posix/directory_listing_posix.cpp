#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/util/utf.hpp"
#include "platform/directory_listing.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::platform {

namespace {

// Owns the directory stream (and with it the descriptor).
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

// The attributes of one entry, read relative to the listed directory without following a link.
// Crossing onto another file system counts as a link, as everywhere in this layer.
std::optional<std::uint32_t> entry_attributes(int dir_fd, const char* name, dev_t listed_device) {
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    std::uint32_t attributes = 0;
    if (S_ISLNK(st.st_mode)) attributes |= kAttributeReparsePoint;
    if (S_ISDIR(st.st_mode)) {
        attributes |= kAttributeDirectory;
        if (st.st_dev != listed_device) attributes |= kAttributeReparsePoint;
    }
    return attributes;
}

}  // namespace

Result<std::vector<DirectoryListingItem>, IoError> list_directory_entries(const std::filesystem::path& directory) {
    if (util::contains_nul(directory.native())) {
        return Unexpected(IoError::from_kind(IoErrorKind::InvalidInput, "path contains a NUL character"));
    }
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Unexpected(IoError::last_os_error());
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const IoError error = IoError::last_os_error();
        ::close(fd);
        return Unexpected(error);
    }
    const DirectoryStream stream(dir);
    struct stat listed {};
    if (::fstat(fd, &listed) != 0) return Unexpected(IoError::last_os_error());

    std::vector<DirectoryListingItem> items;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (!entry) {
            if (errno != 0) items.emplace_back(Unexpected(IoError::last_os_error()));
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        DirectoryListingEntry listed_entry;
        listed_entry.path = directory / entry->d_name;
        listed_entry.attributes = entry_attributes(fd, entry->d_name, listed.st_dev);
        items.emplace_back(std::move(listed_entry));
    }
    return items;
}

}  // namespace sorrelbay::platform
