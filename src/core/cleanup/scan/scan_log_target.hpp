#pragma once

namespace sorrelbay::core::cleanup {

// The log target of the scan's events.
inline constexpr const char* kScanTarget = "sorrelbay_core::cleanup::scan";

}  // namespace sorrelbay::core::cleanup
