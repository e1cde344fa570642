#pragma once

// The platform whose rules this build compiles: the build target decides.

#include "core/cleanup/rules/source_enums.hpp"

namespace sorrelbay::core::cleanup::rules {

#if defined(_WIN32)
inline constexpr SourcePlatform kRunningPlatform = SourcePlatform::Windows;
#else
inline constexpr SourcePlatform kRunningPlatform = SourcePlatform::Linux;
#endif

}  // namespace sorrelbay::core::cleanup::rules
