#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/util/utf.hpp"
#include "platform/plain_file.hpp"

namespace sorrelbay::platform {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

}  // namespace

Result<std::string, IoError> read_small_plain_file(const std::filesystem::path& path, std::uint64_t limit) {
    if (util::contains_nul(path.native())) {
        return Unexpected(IoError::from_kind(IoErrorKind::InvalidInput, "path contains a NUL character"));
    }
    // O_NONBLOCK: a FIFO put in the file's place must not hang the open.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ELOOP) return Unexpected(IoError::from_kind(IoErrorKind::InvalidInput, std::string(kNotAPlainFile)));
        return Unexpected(IoError::last_os_error());
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Unexpected(IoError::last_os_error());
    if (!S_ISREG(st.st_mode)) return Unexpected(IoError::from_kind(IoErrorKind::InvalidInput, std::string(kNotAPlainFile)));
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) {
        return Unexpected(IoError::from_kind(IoErrorKind::FileTooLarge, std::string(kFileTooLarge)));
    }
    std::string out;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Unexpected(IoError::last_os_error());
        }
        if (n == 0) break;
        if (out.size() + static_cast<std::size_t>(n) > limit) {
            return Unexpected(IoError::from_kind(IoErrorKind::FileTooLarge, std::string(kFileTooLarge)));
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace sorrelbay::platform
