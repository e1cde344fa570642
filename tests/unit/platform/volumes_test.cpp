/*
 * Checks the local-volume probe over a scripted VolumeProbeSource, then the real machine's own
 * volumes. probe_local_volume_with builds one root's name, device class, parallelism and byte
 * counts, keeping each root's class in a DeviceClassCache. list_local_volumes_with walks the
 * drive-letter mask, keeps fixed and removable drives that report space, in letter order, and
 * fails when the mask fails or nothing is left.
 */
#include "platform/volumes.hpp"

#include <gtest/gtest.h>

#include <map>

#include "platform/facade_paths.hpp"

namespace sorrelbay::platform {
namespace {

// A machine made of drive letters.
struct FakeDrive {
    std::uint32_t type = kDriveTypeFixed;
    // Available is the smaller of the second and third values and used is total minus available,
    // so this default gives 400 available and 600 used.
    std::optional<VolumeSpace> space = VolumeSpace{1000, 400, 500};
    // Unset means the query failed; false and true give solid state and rotational for a fixed
    // drive.
    std::optional<bool> seek_penalty;
    std::string label;
    // A trimmed, nonblank shell name is used as the name; otherwise a label gives "Label (X:)",
    // and neither gives just "X:".
    std::optional<std::string> shell_name;
};

class FakeVolumes final : public VolumeProbeSource {
public:
    std::map<std::string, FakeDrive> drives;
    bool mask_fails = false;
    int drive_type_calls = 0;
    int seek_calls = 0;

    Result<std::uint32_t, std::string> logical_drives() override {
        if (mask_fails) return Unexpected(std::string("mask failed (os error 5)"));
        std::uint32_t mask = 0;
        // Drive A is bit 0, so drives C and D give 0b1100, which is 12.
        for (const auto& [root, drive] : drives) mask |= 1u << (root[0] - 'A');
        return mask;
    }
    std::uint32_t drive_type(const std::string& root) override {
        ++drive_type_calls;
        const auto it = drives.find(root);
        return it == drives.end() ? kDriveTypeUnknown : it->second.type;
    }
    Result<VolumeSpace, std::string> free_space(const std::string& root) override {
        // at() throws for a root not listed, so only listed roots may be asked for space.
        const auto& space = drives.at(root).space;
        if (!space) return Unexpected(std::string("The device is not ready. (os error 21)"));
        return *space;
    }
    std::optional<bool> seek_penalty(const std::string& root) override {
        ++seek_calls;
        return drives.at(root).seek_penalty;
    }
    std::string label(const std::string& root) override { return drives.at(root).label; }
    std::optional<std::string> shell_name(const std::string& root) override { return drives.at(root).shell_name; }
};

TEST(VolumeProbe, NamesClassesAndSizes) {
    FakeVolumes fake;
    fake.drives["C:\\"] = {kDriveTypeFixed, VolumeSpace{1000, 400, 500}, false, "System", std::string(" Local Disk (C:)\t")};
    fake.drives["D:\\"] = {kDriveTypeFixed, VolumeSpace{1000, 900, 800}, true, "Data", std::nullopt};
    fake.drives["E:\\"] = {kDriveTypeRemovable, VolumeSpace{10, 20, 30}, std::nullopt, "", std::string("   ")};
    fake.drives["F:\\"] = {kDriveTypeFixed, VolumeSpace{5, 1, 1}, std::nullopt, "", std::nullopt};
    DeviceClassCache cache;

    struct Expect {
        std::string root, name;
        VolumeDeviceClass device_class;
        std::uint64_t parallelism, total, available, used;
    };
    // D's available is min(900, 800) = 800 and used 200; E's available 20 exceeds its total of 10,
    // so used stays 0.
    const Expect expected[] = {
        {"C:\\", "Local Disk (C:)", VolumeDeviceClass::SolidState, 4, 1000, 400, 600},
        {"D:\\", "Data (D:)", VolumeDeviceClass::Rotational, 2, 1000, 800, 200},
        {"E:\\", "E:", VolumeDeviceClass::Removable, 1, 10, 20, 0},  // available above total: used 0
        {"F:\\", "F:", VolumeDeviceClass::Unknown, 1, 5, 1, 4},      // the seek-penalty query failed
    };
    for (const auto& e : expected) {
        auto info = probe_local_volume_with(fake, cache, e.root);
        ASSERT_TRUE(info) << e.root;
        EXPECT_EQ(info->name, e.name);
        EXPECT_EQ(info->mount_point, e.root);
        EXPECT_EQ(info->device_class, e.device_class) << e.root;
        EXPECT_EQ(info->parallelism, e.parallelism) << e.root;
        EXPECT_EQ(info->total_bytes, e.total);
        EXPECT_EQ(info->available_bytes, e.available);
        EXPECT_EQ(info->used_bytes, e.used);
    }
}

// The failed seek-penalty query is cached like any answer, so the second probe reuses Unknown and
// neither query runs again.
TEST(VolumeProbe, ClassIsAskedOncePerRoot) {
    FakeVolumes fake;
    fake.drives["C:\\"] = {kDriveTypeFixed, VolumeSpace{1000, 400, 500}, std::nullopt, "", std::nullopt};
    DeviceClassCache cache;
    ASSERT_TRUE(probe_local_volume_with(fake, cache, "C:\\"));
    fake.drives["C:\\"].seek_penalty = false;  // a later answer is not asked for
    auto second = probe_local_volume_with(fake, cache, "C:\\");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->device_class, VolumeDeviceClass::Unknown);
    EXPECT_EQ(fake.drive_type_calls, 1);
    EXPECT_EQ(fake.seek_calls, 1);
}

// Only fixed and removable drives with readable space are kept; network, unknown and the numbered
// types are dropped, as is H, whose space query fails.
TEST(VolumeList, KeepsFixedAndRemovableInLetterOrder) {
    FakeVolumes fake;
    fake.drives["D:\\"] = {kDriveTypeRemovable, VolumeSpace{1, 1, 1}, std::nullopt, "", std::nullopt};
    fake.drives["C:\\"] = {kDriveTypeFixed, VolumeSpace{1, 1, 1}, false, "", std::nullopt};
    fake.drives["E:\\"] = {5, VolumeSpace{1, 1, 1}, std::nullopt, "", std::nullopt};  // CD-ROM
    fake.drives["F:\\"] = {kDriveTypeRemote, VolumeSpace{1, 1, 1}, std::nullopt, "", std::nullopt};
    fake.drives["G:\\"] = {6, VolumeSpace{1, 1, 1}, std::nullopt, "", std::nullopt};  // RAM disk
    fake.drives["H:\\"] = {kDriveTypeRemovable, std::nullopt, std::nullopt, "", std::nullopt};  // no media
    fake.drives["I:\\"] = {kDriveTypeUnknown, VolumeSpace{1, 1, 1}, std::nullopt, "", std::nullopt};
    DeviceClassCache cache;
    auto volumes = list_local_volumes_with(fake, cache);
    ASSERT_TRUE(volumes);
    ASSERT_EQ(volumes->size(), 2u);
    EXPECT_EQ((*volumes)[0].mount_point, "C:\\");
    EXPECT_EQ((*volumes)[1].mount_point, "D:\\");
    EXPECT_EQ((*volumes)[1].device_class, VolumeDeviceClass::Removable);
}

// One drive whose space fails leaves nothing, reported as windows_local_volume_unavailable; a
// failed mask returns its own message unchanged.
TEST(VolumeList, NothingLeftIsAnError) {
    FakeVolumes fake;
    fake.drives["C:\\"] = {kDriveTypeFixed, std::nullopt, std::nullopt, "", std::nullopt};
    DeviceClassCache cache;
    auto volumes = list_local_volumes_with(fake, cache);
    ASSERT_FALSE(volumes);
    EXPECT_EQ(volumes.error(), "windows_local_volume_unavailable");

    fake.mask_fails = true;
    auto failed = list_local_volumes_with(fake, cache);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "mask failed (os error 5)");
}

TEST(VolumeDeviceClassNames, TextAndParallelism) {
    EXPECT_EQ(volume_device_class_name(VolumeDeviceClass::SolidState), "solid_state");
    EXPECT_EQ(volume_device_class_name(VolumeDeviceClass::Rotational), "rotational");
    EXPECT_EQ(volume_device_class_name(VolumeDeviceClass::Removable), "removable");
    EXPECT_EQ(volume_device_class_name(VolumeDeviceClass::Network), "network");
    EXPECT_EQ(volume_device_class_name(VolumeDeviceClass::Unknown), "unknown");
    // Network volumes get a parallelism of 1.
    EXPECT_EQ(volume_class_parallelism(VolumeDeviceClass::Network), 1u);
}

// The machine's own file systems.
TEST(SystemVolumes, ListTheRealFileSystems) {
    auto volumes = platform_list_volumes();
    ASSERT_TRUE(volumes) << volumes.error().message;
    const std::string system_root = platform_display_path(platform_system_drive_root());
    bool found = false;
    for (const auto& v : *volumes) {
        EXPECT_FALSE(v.name.empty());
        // Every real volume must report available no greater than total, and a parallelism that
        // matches its class.
        EXPECT_GE(v.total_bytes, v.available_bytes);
        EXPECT_EQ(v.parallelism, volume_class_parallelism(v.device_class));
        if (platform_paths_equivalent(v.mount_point, system_root)) {
            found = true;
            EXPECT_GT(v.total_bytes, 0u);
        }
    }
    EXPECT_TRUE(found) << "the system root " << system_root << " is not listed";

    auto system = platform_system_volume();
    ASSERT_TRUE(system) << system.error().message;
    EXPECT_GT(system->total_bytes, 0u);
    EXPECT_TRUE(platform_paths_equivalent(system->mount_point, system_root));
}

}  // namespace
}  // namespace sorrelbay::platform
