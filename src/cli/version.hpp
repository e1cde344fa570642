#pragma once

#include <string>

namespace sorrelbay::cli {

inline constexpr const char* kProgramName = "sorrelbay";
inline constexpr const char* kVersion = "1.1.4";

// The line `--version` prints: the program name and the version.
inline std::string version_line() { return std::string(kProgramName) + " " + kVersion; }

}  // namespace sorrelbay::cli
