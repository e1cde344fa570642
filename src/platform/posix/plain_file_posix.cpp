#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/plain_file.hpp"
#include "platform/posix/directory_frames_posix.hpp"

namespace sorrelbay::platform {

namespace {

Unexpected<PlainFileReadError> failed(PlainFileReadFailure failure, IoError error) {
    return Unexpected(PlainFileReadError{failure, std::move(error)});
}

}  // namespace

Result<std::string, PlainFileReadError> read_plain_file_capped(const std::filesystem::path& path,
                                                               std::size_t max_bytes, FinalLink link) {
    if (contains_nul(path)) return failed(PlainFileReadFailure::Io, path_contains_nul_error());
    const auto too_large = [] {
        return failed(PlainFileReadFailure::TooLarge, IoError::from_kind(IoErrorKind::FileTooLarge, "file too large"));
    };
    const auto not_plain = [] {
        return failed(PlainFileReadFailure::NotPlainFile, IoError::from_kind(IoErrorKind::InvalidInput, "not a plain file"));
    };
    const auto open_failed = [link](int error) {
        if (error == ENOENT || error == ENOTDIR) return failed(PlainFileReadFailure::NotFound, IoError::from_os_code(error));
        // Not followed, ELOOP is the link itself; followed, a loop of links is a failure to read.
        if (error == ELOOP && link == FinalLink::NotFollowed) return failed(PlainFileReadFailure::NotPlainFile, IoError::from_os_code(error));
        return failed(PlainFileReadFailure::Io, IoError::from_os_code(error));
    };
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (link == FinalLink::Followed) {
        // A look first, so that a FIFO or a device behind a link is never opened at all.
        struct stat target {};
        if (::stat(path.c_str(), &target) != 0) return open_failed(errno);
        if (!S_ISREG(target.st_mode)) return not_plain();
        if (target.st_size < 0 || static_cast<std::uint64_t>(target.st_size) > max_bytes) return too_large();
    } else {
        flags |= O_NOFOLLOW;
    }
    // A FIFO swapped in opens without waiting for a writer.
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return open_failed(errno);
    posix::UniqueFd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed(PlainFileReadFailure::Io, IoError::last_os_error());
    if (!S_ISREG(st.st_mode)) return not_plain();
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large();
    // The size may change while reading: read one byte past the cap to notice.
    std::string content(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) {
            if (content.size() > max_bytes) return too_large();
            content.resize(std::min(max_bytes + 1, content.size() * 2 + 1));
        }
        const ssize_t n = ::read(fd, content.data() + used, content.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(PlainFileReadFailure::Io, IoError::last_os_error());
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (used > max_bytes) return too_large();
    content.resize(used);
    return content;
}

}  // namespace sorrelbay::platform
