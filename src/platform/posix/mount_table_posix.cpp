#include "platform/posix/mount_table_posix.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/directory_frames_posix.hpp"

namespace sorrelbay::platform::posix {

Result<std::vector<MountEntry>, IoError> read_mount_table() {
    const UniqueFd fd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return Unexpected(IoError::last_os_error());
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        return Unexpected(IoError::last_os_error());
    }
    return parse_mountinfo(text);
}

}  // namespace sorrelbay::platform::posix
