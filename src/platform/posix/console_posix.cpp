#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/console.hpp"
#include "platform/stdin_line.hpp"

namespace sorrelbay::platform {

bool stdin_is_terminal() noexcept { return isatty(STDIN_FILENO) == 1; }
bool stdout_is_terminal() noexcept { return isatty(STDOUT_FILENO) == 1; }
bool stderr_is_terminal() noexcept { return isatty(STDERR_FILENO) == 1; }

// Byte by byte, so nothing after the line is taken from a shared standard input.
Result<std::string, IoError> read_stdin_line() {
    return read_stdin_byte_line([](char& byte) -> Result<bool, IoError> {
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
            if (n == 1) return true;
            if (n == 0) return false;
            if (errno != EINTR) return Unexpected(IoError::last_os_error());
        }
    });
}

Result<void, IoError> write_stderr_flushed(std::string_view text) {
    // Whatever the C stream still holds goes first, so the order of the output is kept.
    if (std::fflush(stderr) != 0) return Unexpected(IoError::last_os_error());
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Unexpected(IoError::last_os_error());
        }
        if (n == 0) return Unexpected(IoError::from_kind(IoErrorKind::WriteZero, "failed to write whole buffer"));
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace sorrelbay::platform
