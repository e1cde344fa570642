/*
 * Decides whether the human report is colored; the checks run cheapest first, so the terminal
 * callback is invoked only in auto mode for the human format without NO_COLOR.
 */
#include "cli/color_choice.hpp"

namespace sorrelbay::cli {

bool resolve_use_color(OutputFormat format, ColorMode mode, bool no_color_present,
                       const std::function<bool()>& stdout_is_terminal) {
    if (format != OutputFormat::Human || no_color_present) return false;
    switch (mode) {
        case ColorMode::Always: return true;
        case ColorMode::Never: return false;
        case ColorMode::Auto: return stdout_is_terminal();
    }
    return false;
}

}  // namespace sorrelbay::cli
