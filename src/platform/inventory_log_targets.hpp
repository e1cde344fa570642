#pragma once

// The log targets the inventory's files share.

namespace sorrelbay::platform {

inline constexpr const char* kInventoryLogTarget = "sorrelbay_platform::windows::inventory";
inline constexpr const char* kPackageSourcesLogTarget = "sorrelbay_platform::windows::package_sources";

}  // namespace sorrelbay::platform
