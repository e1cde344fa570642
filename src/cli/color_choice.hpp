#pragma once

// Whether the human report is painted.

#include <functional>

#include "cli/command_line.hpp"

namespace sorrelbay::cli {

inline constexpr const char* kNoColorVariable = "NO_COLOR";

// Off in the machine formats; off when NO_COLOR is present (also when empty); else --color, with
// auto asking the terminal test on standard output (only then is it asked).
bool resolve_use_color(OutputFormat format, ColorMode mode, bool no_color_present,
                       const std::function<bool()>& stdout_is_terminal);

}  // namespace sorrelbay::cli
