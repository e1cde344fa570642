#pragma once

// Local volumes as the core sees them.

#include <cstdint>
#include <string>
#include <string_view>

namespace sorrelbay::platform {

enum class VolumeDeviceClass : std::uint8_t {
    SolidState = 0,
    Rotational = 1,
    Removable = 2,
    Network = 3,
    Unknown = 4,
};

// "solid_state", "rotational", "removable", "network", "unknown".
std::string_view volume_device_class_name(VolumeDeviceClass device_class) noexcept;

// How many scan workers a volume of the class takes at once: 4, 2, then 1 for the rest.
std::uint64_t volume_class_parallelism(VolumeDeviceClass device_class) noexcept;

struct VolumeInfo {
    std::string name;         // for people
    std::string mount_point;  // display form: C:\ on windows, / or /home on linux
    std::uint64_t parallelism = 1;
    VolumeDeviceClass device_class = VolumeDeviceClass::Unknown;
    std::uint64_t total_bytes = 0;
    std::uint64_t available_bytes = 0;
    std::uint64_t used_bytes = 0;  // total - available, 0 rather than negative
};

}  // namespace sorrelbay::platform
