#pragma once

// The platform whose rules this build compiles: the build target decides.

#include "core/cleanup/rules/source_enums.hpp"
#include "platform/build_target.hpp"

namespace sorrelbay::core::cleanup::rules {

inline constexpr SourcePlatform kRunningPlatform =
    platform::kWindowsTarget ? SourcePlatform::Windows : SourcePlatform::Linux;

}  // namespace sorrelbay::core::cleanup::rules
