#pragma once

// The Linux mount table (/proc/self/mountinfo) and the choice of the mounts that count as local
// volumes. Pure text work, so both targets test it with fixture text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelbay::platform {

struct MountEntry {
    std::uint64_t id = 0;     // the mount id, as statx reports it for entries on this mount
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::string root;         // the directory of the file system mounted here ("/" unless a bind mount)
    std::string mount_point;  // unescaped
    std::string fs_type;
    std::string source;       // unescaped, such as /dev/sda1
};

// Malformed lines are skipped.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

bool is_network_file_system(std::string_view fs_type) noexcept;

// The mounts that are local volumes: block-device file systems mounted from their own root
// (read-only images such as squashfs and CD file systems aside), and whatever is mounted at "/".
// A mount point hidden by a later mount shows the later one; a device mounted twice counts once,
// at its first mount point. Sorted by mount point, byte order.
std::vector<MountEntry> select_local_volume_mounts(const std::vector<MountEntry>& entries);

// Whether `path` is the mount point of a whole file system: the mount seen there (the one with
// `mount_id` when the system reports it, else the last one mounted at `path`, which must then be on
// the device `major`:`minor`) is listed at exactly that path with mount root "/". A bind mount of a
// directory shows another root and is not one.
bool is_whole_file_system_mount_point(const std::vector<MountEntry>& entries, std::string_view path,
                                      std::optional<std::uint64_t> mount_id, std::uint32_t major,
                                      std::uint32_t minor);

// The visible mount that holds the path (longest mount point that contains it), or null.
const MountEntry* mount_holding_path(const std::vector<MountEntry>& entries, std::string_view path);

}  // namespace sorrelbay::platform
