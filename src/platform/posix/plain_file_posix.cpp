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
                                                               std::size_t max_bytes) {
    if (path.native().find('\0') != std::string::npos) {
        return failed(PlainFileReadFailure::Io,
                      path_contains_nul_error());
    }
    // No link is followed at the last step, and a FIFO opens without waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return failed(PlainFileReadFailure::NotFound, IoError::from_os_code(error));
        if (error == ELOOP) return failed(PlainFileReadFailure::NotPlainFile, IoError::from_os_code(error));
        return failed(PlainFileReadFailure::Io, IoError::from_os_code(error));
    }
    posix::UniqueFd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed(PlainFileReadFailure::Io, IoError::last_os_error());
    if (!S_ISREG(st.st_mode)) {
        return failed(PlainFileReadFailure::NotPlainFile,
                      IoError::from_kind(IoErrorKind::InvalidInput, "not a plain file"));
    }
    const auto too_large = [] {
        return failed(PlainFileReadFailure::TooLarge, IoError::from_kind(IoErrorKind::FileTooLarge, "file too large"));
    };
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
