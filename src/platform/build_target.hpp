#pragma once

// The system this build runs on: the build target decides, here and nowhere else. Code outside
// the platform layer asks this value in a plain `if` instead of testing the compiler's target, so
// both branches compile (and stay correct) on both targets.

namespace sorrelbay::platform {

#if defined(_WIN32)
inline constexpr bool kWindowsTarget = true;
#else
inline constexpr bool kWindowsTarget = false;
#endif

}  // namespace sorrelbay::platform
