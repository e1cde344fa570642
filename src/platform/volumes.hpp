#pragma once

// The volume listing and probe of the windows build, written over a probe source so that both
// targets test the naming, the classification and the device-class cache with a stand-in.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/contracts/volumes.hpp"

namespace sorrelbay::platform {

inline constexpr std::uint32_t kDriveTypeUnknown = 0;
inline constexpr std::uint32_t kDriveTypeRemovable = 2;
inline constexpr std::uint32_t kDriveTypeFixed = 3;
inline constexpr std::uint32_t kDriveTypeRemote = 4;

struct VolumeSpace {
    std::uint64_t total_bytes = 0;
    std::uint64_t caller_available_bytes = 0;
    std::uint64_t total_free_bytes = 0;
};

// What the probe asks the system. Roots are texts such as "C:\".
class VolumeProbeSource {
public:
    virtual ~VolumeProbeSource() = default;
    // The logical-drive bit mask (bit 0 = A), or the failure text.
    virtual Result<std::uint32_t, std::string> logical_drives() = 0;
    // The drive type; kDriveTypeUnknown when the call fails.
    virtual std::uint32_t drive_type(const std::string& root) = 0;
    virtual Result<VolumeSpace, std::string> free_space(const std::string& root) = 0;
    // Whether the storage incurs a seek penalty; none when the query fails.
    virtual std::optional<bool> seek_penalty(const std::string& root) = 0;
    // The volume label; empty when there is none or the call fails.
    virtual std::string label(const std::string& root) = 0;
    // The shell's display name, untrimmed; none when the call fails.
    virtual std::optional<std::string> shell_name(const std::string& root) = 0;
};

struct DeviceClassEntry {
    std::uint64_t parallelism = 1;
    VolumeDeviceClass device_class = VolumeDeviceClass::Unknown;
};

// Volume root -> class, kept for the life of the process. The lock is held only for the lookup
// and the store, never while the system is asked.
class DeviceClassCache {
public:
    std::optional<DeviceClassEntry> find(const std::string& root) const;
    void store(const std::string& root, DeviceClassEntry entry);

    // The cache the real probes share.
    static DeviceClassCache& process();

private:
    mutable std::mutex mutex_;
    std::map<std::string, DeviceClassEntry> entries_;
};

Result<VolumeInfo, std::string> probe_local_volume_with(VolumeProbeSource& source, DeviceClassCache& cache,
                                                        const std::string& root);

// Removable and fixed drives in letter order; a root whose probe fails is left out silently;
// "windows_local_volume_unavailable" when none is left.
Result<std::vector<VolumeInfo>, std::string> list_local_volumes_with(VolumeProbeSource& source,
                                                                     DeviceClassCache& cache);

// The real probes of this target.
Result<VolumeInfo, std::string> probe_local_volume(const std::string& root);
Result<std::vector<VolumeInfo>, std::string> list_local_volumes();

}  // namespace sorrelbay::platform
