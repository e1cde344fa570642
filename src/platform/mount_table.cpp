/*
 * Parses /proc/self/mountinfo text into MountEntry records and answers questions over that list:
 * which mounts are local volumes, whether a path is a whole file system's mount point, and which
 * mount holds a path. The three queries rely on parse_mountinfo keeping table order, since a later
 * entry at the same mount point hides an earlier one.
 */
#include "platform/mount_table.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>

namespace sorrelbay::platform {

namespace {

// mountinfo writes space, tab, line feed and backslash as \ooo octal escapes.
std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The escape needs three characters after the backslash; a backslash without three octal
        // digits after it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            const bool octal = std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; });
            if (octal) {
                // For \040 this gives (0 << 6) | (4 << 3) | 0 = 32, a space.
                out.push_back(static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) | (digits[2] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// Only the space character separates fields, and runs of spaces give no empty fields.
std::vector<std::string_view> split_spaces(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

template <typename Number>
bool parse_number(std::string_view text, Number& value) {
    // All of the text must be a number in range, so "12x" or an overflowing value fails and the
    // caller drops the line.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

constexpr std::array<std::string_view, 12> kDiskFileSystems = {
    "ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "vfat", "exfat", "ntfs", "ntfs3", "jfs", "bcachefs",
};

constexpr std::array<std::string_view, 6> kImageFileSystems = {
    "squashfs", "iso9660", "udf", "erofs", "cramfs", "romfs",
};

bool in(std::string_view value, const auto& list) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Whole components only: /home contains /home and /home/a but not /home2, because the byte after
// the prefix must be '/' or the end.
bool contains_path(std::string_view mount_point, std::string_view path) {
    if (mount_point == "/") return !path.empty() && path.front() == '/';
    return path.substr(0, mount_point.size()) == mount_point &&
           (path.size() == mount_point.size() || path[mount_point.size()] == '/');
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
    std::vector<MountEntry> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;

        // id parent major:minor root mount-point options [optional...] - fstype source super-options
        const auto fields = split_spaces(line);
        // The optional fields vary in count, so type and source are found after the lone "-"
        // rather than at a fixed index.
        const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        // Six fields are needed before the dash and two after it; an empty or short line is
        // skipped.
        if (fields.size() < 6 || dash == fields.end() || dash - fields.begin() < 6 || fields.end() - dash < 3) {
            continue;
        }
        MountEntry entry;
        // A device field such as "8:1" gives major 8 and minor 1; a missing colon or a non-number
        // drops the line.
        if (!parse_number(fields[0], entry.id)) continue;
        const std::string_view device = fields[2];
        const std::size_t colon = device.find(':');
        if (colon == std::string_view::npos || !parse_number(device.substr(0, colon), entry.major) ||
            !parse_number(device.substr(colon + 1), entry.minor)) {
            continue;
        }
        entry.root = unescape(fields[3]);
        entry.mount_point = unescape(fields[4]);
        entry.fs_type = std::string(dash[1]);
        entry.source = unescape(dash[2]);
        out.push_back(std::move(entry));
    }
    return out;
}

bool is_network_file_system(std::string_view fs_type) noexcept {
    constexpr std::array<std::string_view, 11> kNetwork = {
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "ceph", "glusterfs", "fuse.sshfs", "afs", "ncpfs",
    };
    return in(fs_type, kNetwork);
}

std::vector<MountEntry> select_local_volume_mounts(const std::vector<MountEntry>& entries) {
    // The last mount on a mount point is the visible one.
    std::vector<const MountEntry*> visible;
    // This quadratic scan keeps table order; an entry is kept when no later entry has its mount
    // point.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        bool hidden = false;
        for (std::size_t j = i + 1; j < entries.size(); ++j) {
            if (entries[j].mount_point == entries[i].mount_point) hidden = true;
        }
        if (!hidden) visible.push_back(&entries[i]);
    }

    std::vector<MountEntry> out;
    // The set is keyed by major:minor, so a device mounted twice keeps its earlier visible mount
    // in table order, before the sort.
    std::set<std::pair<std::uint32_t, std::uint32_t>> devices;
    for (const MountEntry* entry : visible) {
        const bool system_root = entry->mount_point == "/";
        const bool disk = in(entry->fs_type, kDiskFileSystems) || entry->source.rfind("/dev/", 0) == 0;
        // The mount at "/" skips the type and root checks but still goes through the device check.
        if (!system_root) {
            // A root other than "/" is a bind mount of a subdirectory.
            if (!disk || entry->root != "/") continue;
            if (is_network_file_system(entry->fs_type) || in(entry->fs_type, kImageFileSystems)) continue;
        }
        if (!devices.insert({entry->major, entry->minor}).second) continue;
        out.push_back(*entry);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const MountEntry& a, const MountEntry& b) { return a.mount_point < b.mount_point; });
    return out;
}

bool is_whole_file_system_mount_point(const std::vector<MountEntry>& entries, std::string_view path,
                                      std::optional<std::uint64_t> mount_id, std::uint32_t major,
                                      std::uint32_t minor) {
    const MountEntry* seen = nullptr;
    for (const MountEntry& entry : entries) {
        // The last match wins.
        if (mount_id ? entry.id == *mount_id : entry.mount_point == path) seen = &entry;
    }
    // For example, an id whose mount sits at /mnt gives false for the path /mnt/data.
    if (seen == nullptr || seen->mount_point != path || seen->root != "/") return false;
    // Without a mount id the device tells the mount seen from one hidden below it.
    return mount_id || (seen->major == major && seen->minor == minor);
}

const MountEntry* mount_holding_path(const std::vector<MountEntry>& entries, std::string_view path) {
    const MountEntry* best = nullptr;
    for (const MountEntry& entry : entries) {
        // For /home/a/b and mounts /, /home and /home/a in that order, each match is at least as
        // long as the last, so /home/a is returned.
        if (!contains_path(entry.mount_point, path)) continue;
        // Equal length: the later mount hides the earlier.
        if (best == nullptr || entry.mount_point.size() >= best->mount_point.size()) best = &entry;
    }
    return best;
}

}  // namespace sorrelbay::platform
