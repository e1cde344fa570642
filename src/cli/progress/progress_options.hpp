#pragma once

// The settings of one progress display (built before the scan and again before the apply) and
// where its text goes.

#include <functional>
#include <string_view>

#include "cli/command_line.hpp"

namespace sorrelbay::cli {

struct ProgressOptions {
    bool enabled = true;  // false with --no-progress: nothing at all is printed, notices included
    bool include_full_paths = false;
    bool stderr_is_terminal = false;  // asked only in human format
    OutputFormat format = OutputFormat::Human;
};

// Writes one piece of progress text to standard error as one unit under the process-wide stderr
// lock, then flushes; failures are ignored.
using ProgressWriter = std::function<void(std::string_view)>;

ProgressWriter stderr_progress_writer();

// The terminal test runs only for the human format, afresh on every call.
ProgressOptions make_progress_options(OutputFormat format, bool show_progress, bool include_full_paths,
                                      const std::function<bool()>& stderr_is_terminal);

// Carriage return, ESC "[2K": written before a rewritable line, and alone to erase it.
inline constexpr std::string_view kLineReset = "\r\x1b[2K";

}  // namespace sorrelbay::cli
