#include "platform/posix/mount_table_posix.hpp"

#include <string>

#include "platform/plain_file.hpp"

namespace sorrelbay::platform::posix {

namespace {

// Far above the table of a host with thousands of mounts.
constexpr std::size_t kMountTableLimit = 64u << 20;

}  // namespace

Result<std::vector<MountEntry>, IoError> read_mount_table() {
    auto text = read_plain_file_capped("/proc/self/mountinfo", kMountTableLimit);
    if (!text) return Unexpected(std::move(text.error().error));
    return parse_mountinfo(*text);
}

}  // namespace sorrelbay::platform::posix
