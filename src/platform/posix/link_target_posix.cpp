/*
 * Reads a symbolic link's target with readlink, starting with a 256-byte buffer and doubling it
 * while a result fills it. A target that still fills 65536 bytes is refused.
 */
#include <unistd.h>

#include <vector>

#include "platform/link_target.hpp"

namespace sorrelbay::platform {

Result<std::filesystem::path, IoError> read_link_target(const std::filesystem::path& path) {
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return Unexpected(IoError::last_os_error());
        // A result shorter than the buffer is complete; readlink writes no terminator and does not
        // say when it truncated.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(n)));
        }
        // Possibly cut: try again with room to spare. Link targets are bounded by PATH_MAX.
        if (buffer.size() >= 1u << 16) {
            return Unexpected(IoError::from_kind(IoErrorKind::InvalidData, "link target is too long"));
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace sorrelbay::platform
