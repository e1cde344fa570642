/*
 * Describes local volumes from the mount table, either for one root or for every mount that
 * select_local_volume_mounts picks. Each probe asks statvfs for sizes, classes the backing device
 * through sysfs and names the volume by its udev label. A single root is matched to the mount that
 * holds it, and the device class is looked up in a process-wide cache keyed by root before any
 * sysfs probing. Listing skips volumes whose probe fails and fails only when none are left.
 */
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "base/io_error.hpp"
#include "platform/mount_table.hpp"
#include "platform/plain_file.hpp"
#include "platform/posix/mount_table_posix.hpp"
#include "platform/volumes.hpp"

namespace sorrelbay::platform {

namespace {

namespace fs = std::filesystem;

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    // A size clamps to UINT64_MAX instead of wrapping when block count times block size overflows.
    return __builtin_mul_overflow(a, b, &out) ? UINT64_MAX : out;
}

Result<std::vector<MountEntry>, std::string> read_mount_table() {
    auto table = posix::read_mount_table();
    // The mount table error becomes its display text, the error type this file returns.
    if (!table) return Unexpected(table.error().display());
    return std::move(*table);
}

// A device attribute file of sysfs: one short line.
std::optional<std::string> read_first_line(const fs::path& path) {
    constexpr std::size_t kAttributeFileLimit = 64 * 1024;
    auto text = read_plain_file_capped(path, kAttributeFileLimit, FinalLink::Followed);
    if (!text || text->empty()) return std::nullopt;
    // Only the text before the first newline is kept, so "1\n" compares as "1".
    return text->substr(0, text->find('\n'));
}

// The block device behind a mount: the source device node when there is one (btrfs shows an
// anonymous device number in the table), else the table's own numbers.
std::optional<std::pair<unsigned, unsigned>> block_device_of(const MountEntry& mount) {
    // Only a source under /dev/ that stats as a block device is used; other sources, or a node
    // that fails to stat, fall to the table's numbers.
    if (mount.source.rfind("/dev/", 0) == 0) {
        struct stat st {};
        if (::stat(mount.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
            return std::make_pair(major(st.st_rdev), minor(st.st_rdev));
        }
    }
    // A major number of 0 in the table is not taken as a device.
    if (mount.major != 0) return std::make_pair(mount.major, mount.minor);
    return std::nullopt;
}

DeviceClassEntry classify_mount(const MountEntry& mount) {
    auto entry = [](VolumeDeviceClass c) { return DeviceClassEntry{volume_class_parallelism(c), c}; };
    // Network file systems are classed by type alone, before any device lookup.
    if (is_network_file_system(mount.fs_type)) return entry(VolumeDeviceClass::Network);
    const auto device = block_device_of(mount);
    if (!device) return entry(VolumeDeviceClass::Unknown);

    std::error_code ec;
    // The sysfs entry for major:minor is a link; canonical resolves it to the real device
    // directory so the parent_path below reaches the disk.
    fs::path dir = fs::canonical("/sys/dev/block/" + std::to_string(device->first) + ":" +
                                     std::to_string(device->second),
                                 ec);
    if (ec) return entry(VolumeDeviceClass::Unknown);
    // A partition's flags live on its disk, one directory up.
    if (fs::exists(dir / "partition", ec)) dir = dir.parent_path();

    // Removable is checked before the rotational flag; a missing or unreadable file simply doesn't
    // match.
    if (read_first_line(dir / "removable") == std::optional<std::string>("1")) {
        return entry(VolumeDeviceClass::Removable);
    }
    const auto rotational = read_first_line(dir / "queue" / "rotational");
    if (rotational == std::optional<std::string>("1")) return entry(VolumeDeviceClass::Rotational);
    if (rotational == std::optional<std::string>("0")) return entry(VolumeDeviceClass::SolidState);
    // Any other rotational value, or no file, gives Unknown.
    return entry(VolumeDeviceClass::Unknown);
}

// The label udev gives the device, "Label (/mount)", when it has one.
std::string volume_name(const MountEntry& mount) {
    std::error_code ec;
    const fs::path source = fs::canonical(mount.source, ec);
    if (!ec) {
        // The error-code form of the iterator keeps a missing label directory from throwing; the
        // wanted entry is the one whose target resolves to the same path as the source.
        for (fs::directory_iterator it("/dev/disk/by-label", ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code target_ec;
            if (fs::canonical(it->path(), target_ec) != source || target_ec) continue;
            // udev escapes unsafe bytes as \xHH.
            const std::string raw = it->path().filename().string();
            std::string label;
            for (std::size_t i = 0; i < raw.size(); ++i) {
                // An escape needs room for "\xHH": for example "My\x20Disk" becomes "My Disk",
                // since i += 3 plus the loop's ++i skips all four characters; a backslash too near
                // the end is kept as it is.
                if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x') {
                    label.push_back(static_cast<char>(std::strtol(raw.substr(i + 2, 2).c_str(), nullptr, 16)));
                    i += 3;
                } else {
                    label.push_back(raw[i]);
                }
            }
            // An empty decoded label falls back to the bare mount point.
            if (!label.empty()) return label + " (" + mount.mount_point + ")";
        }
    }
    return mount.mount_point;
}

Result<VolumeInfo, std::string> probe_mount(const MountEntry& mount, const std::string& root) {
    struct statvfs st {};
    if (::statvfs(root.c_str(), &st) != 0) return Unexpected(IoError::last_os_error().display());
    VolumeInfo info;
    // Sizes are counted in f_frsize units, with f_bsize used when f_frsize is 0.
    const std::uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
    info.total_bytes = saturating_multiply(st.f_blocks, unit);
    // Available is the smaller of f_bavail and f_bfree, and used is total minus available, floored
    // at 0: 1000 blocks of 4096 bytes with 250 available give 4096000 total, 1024000 available and
    // 3072000 used.
    info.available_bytes = saturating_multiply(std::min<std::uint64_t>(st.f_bavail, st.f_bfree), unit);
    info.used_bytes = info.total_bytes >= info.available_bytes ? info.total_bytes - info.available_bytes : 0;

    DeviceClassCache& cache = DeviceClassCache::process();
    DeviceClassEntry entry;
    // The cache is keyed by root, not by mount, so two roots inside one mount are classified
    // separately.
    if (const auto cached = cache.find(root)) {
        entry = *cached;
    } else {
        entry = classify_mount(mount);
        cache.store(root, entry);
    }
    info.parallelism = entry.parallelism;
    info.device_class = entry.device_class;
    info.mount_point = root;
    // Only the mount point itself gets a label name; a root inside a mount is named by its own
    // path.
    info.name = root == mount.mount_point ? volume_name(mount) : root;
    return info;
}

}  // namespace

Result<VolumeInfo, std::string> probe_local_volume(const std::string& root) {
    // Empty, relative or NUL-containing roots are refused before the mount table is read.
    if (root.empty() || root.front() != '/' || root.find('\0') != std::string::npos) {
        return Unexpected("volume root is not an absolute path: " + root);
    }
    auto table = read_mount_table();
    if (!table) return Unexpected(table.error());
    const MountEntry* mount = mount_holding_path(*table, root);
    if (mount == nullptr) return Unexpected("no mounted file system holds " + root);
    return probe_mount(*mount, root);
}

Result<std::vector<VolumeInfo>, std::string> list_local_volumes() {
    auto table = read_mount_table();
    if (!table) return Unexpected(table.error());
    std::vector<VolumeInfo> volumes;
    for (const MountEntry& mount : select_local_volume_mounts(*table)) {
        auto info = probe_mount(mount, mount.mount_point);
        if (info) volumes.push_back(std::move(*info));
    }
    // An empty list, whether no mount was picked or every probe failed, is an error rather than an
    // empty success.
    if (volumes.empty()) return Unexpected(std::string("windows_local_volume_unavailable"));
    return volumes;
}

}  // namespace sorrelbay::platform
