#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/util/utf.hpp"
#include "platform/atomic_file.hpp"
#include "platform/durable_file.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::platform {

namespace {

// Closes a descriptor on every way out.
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

// The whole regular file behind an open descriptor, at most max_bytes long; anything else is not read.
Result<BoundedFileRead, IoError> read_open_file(int fd, std::uint64_t max_bytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Unexpected(IoError::last_os_error());
    if (!S_ISREG(st.st_mode)) return BoundedFileRead{BoundedFileRead::Outcome::NotRegularFile, {}};
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return BoundedFileRead{BoundedFileRead::Outcome::TooLarge, {}};
    BoundedFileRead read;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Unexpected(IoError::last_os_error());
        }
        if (n == 0) return read;
        // A file that grows while it is read is as good as too large.
        if (read.bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
            return BoundedFileRead{BoundedFileRead::Outcome::TooLarge, {}};
        }
        read.bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

Result<std::string, IoError> read_file_bounded(const std::filesystem::path& path, std::size_t max_bytes) {
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    // No link is followed and a FIFO swapped in meanwhile cannot block the open.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return Unexpected(IoError::last_os_error());
    return bytes_of_bounded_read(read_open_file(fd.get(), max_bytes));
}

Result<BoundedFileRead, IoError> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    // A look first, so that a FIFO or a device is never opened at all.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Unexpected(IoError::last_os_error());
    if (!S_ISREG(st.st_mode)) return BoundedFileRead{BoundedFileRead::Outcome::NotRegularFile, {}};
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return BoundedFileRead{BoundedFileRead::Outcome::TooLarge, {}};
    // Non-blocking, should a FIFO have been swapped in since.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return Unexpected(IoError::last_os_error());
    return read_open_file(fd.get(), max_bytes);
}

Result<WritableFile, IoError> create_new_file(const std::filesystem::path& path) {
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return Unexpected(IoError::last_os_error());
    return WritableFile(fd);
}

Result<std::size_t, IoError> write_file_some(const WritableFile& file, std::span<const std::uint8_t> bytes) {
    const ssize_t n = ::write(static_cast<int>(file.native()), bytes.data(), bytes.size());
    if (n < 0) return Unexpected(IoError::last_os_error());
    return static_cast<std::size_t>(n);
}

Result<void, IoError> delete_file(const std::filesystem::path& path) {
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    if (::unlink(path.c_str()) != 0) return Unexpected(IoError::last_os_error());
    return {};
}

}  // namespace sorrelbay::platform
