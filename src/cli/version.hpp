/*
 * Program name and version text, as compile-time constants for the command line.
 */
#pragma once

namespace sorrelbay::cli {

inline constexpr const char* kProgramName = "sorrelbay";
inline constexpr const char* kVersion = "1.1.4";

}  // namespace sorrelbay::cli
