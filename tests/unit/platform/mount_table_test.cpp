#include "platform/mount_table.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::platform {
namespace {

constexpr std::string_view kTable =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "24 28 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw\n"
    "28 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "29 28 8:3 / /home rw,relatime shared:2 - ext4 /dev/sda3 rw\n"
    "30 28 0:40 / /tmp rw - tmpfs tmpfs rw\n"
    "31 28 8:17 / /media/usb\\040stick rw - vfat /dev/sdb1 rw\n"
    "32 28 8:3 /alice/shared /srv/shared rw - ext4 /dev/sda3 rw\n"
    "33 28 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
    "34 28 0:50 / /mnt/nas rw - nfs4 nas:/export rw\n"
    "35 28 0:51 / /mnt/data rw - btrfs /dev/nvme0n1p1 rw\n"
    "36 28 0:52 / /mnt/data rw - btrfs /dev/nvme0n1p1 rw\n"
    "37 28 8:17 / /media/again rw - vfat /dev/sdb1 rw\n"
    "garbage line\n"
    "38 28 x:1 / /bad rw - ext4 /dev/x rw\n";

TEST(MountTable, ParsesAndUnescapes) {
    const auto entries = parse_mountinfo(kTable);
    ASSERT_EQ(entries.size(), 12u);
    EXPECT_EQ(entries[2].major, 8u);
    EXPECT_EQ(entries[2].minor, 2u);
    EXPECT_EQ(entries[2].fs_type, "ext4");   // optional fields before "-" are skipped
    EXPECT_EQ(entries[2].source, "/dev/sda2");
    EXPECT_EQ(entries[5].mount_point, "/media/usb stick");
    EXPECT_EQ(entries[6].root, "/alice/shared");
}

TEST(MountTable, LocalVolumesAreBlockFileSystemsFromTheirRoot) {
    const auto volumes = select_local_volume_mounts(parse_mountinfo(kTable));
    std::vector<std::string> points;
    for (const auto& v : volumes) points.push_back(v.mount_point);
    // No proc, devtmpfs, tmpfs, bind mount, image or network mount; /mnt/data once, the USB stick
    // at its first place only.
    EXPECT_EQ(points, (std::vector<std::string>{"/", "/home", "/media/usb stick", "/mnt/data"}));
}

TEST(MountTable, RootIsAlwaysAVolume) {
    const auto volumes = select_local_volume_mounts(parse_mountinfo("1 0 0:30 / / rw - overlay overlay rw\n"));
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].fs_type, "overlay");
}

TEST(MountTable, WholeFileSystemMountPoints) {
    const auto entries = parse_mountinfo(kTable);
    EXPECT_EQ(entries[3].id, 29u);
    struct Case {
        const char* path;
        std::optional<std::uint64_t> mount_id;
        std::uint32_t major;
        std::uint32_t minor;
        bool whole;
    };
    const Case cases[] = {
        {"/home", 29, 0, 0, true},                // by id, the device not needed
        {"/tmp", std::nullopt, 0, 40, true},      // without an id: the device of the mount there
        {"/tmp", std::nullopt, 8, 2, false},      // some other device: not the mount seen there
        {"/srv/shared", 32, 8, 3, false},         // a bind mount of a directory
        {"/home/alice", 29, 8, 3, false},         // inside a mount, not its mount point
        {"/home", 30, 0, 40, false},              // the id names a mount elsewhere
        {"/mnt/data", std::nullopt, 0, 52, true}, // the later of two mounts at one place
        {"/mnt/data", std::nullopt, 0, 51, false},
        {"/nowhere", std::nullopt, 8, 2, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_whole_file_system_mount_point(entries, c.path, c.mount_id, c.major, c.minor), c.whole) << c.path;
    }
}

TEST(MountTable, MountHoldingAPath) {
    const auto entries = parse_mountinfo(kTable);
    EXPECT_EQ(mount_holding_path(entries, "/home/alice")->mount_point, "/home");
    EXPECT_EQ(mount_holding_path(entries, "/homework")->mount_point, "/");
    EXPECT_EQ(mount_holding_path(entries, "/mnt/data/x")->source, "/dev/nvme0n1p1");
    EXPECT_EQ(mount_holding_path(entries, "relative"), nullptr);
    EXPECT_TRUE(is_network_file_system("nfs4"));
    EXPECT_FALSE(is_network_file_system("ext4"));
}

}  // namespace
}  // namespace sorrelbay::platform
