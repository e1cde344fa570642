#pragma once

// What start-up hands to the command, and what the command hands back.

#include "cli/cli_error.hpp"
#include "cli/command_line.hpp"
#include "cli/interrupt/interrupt_state.hpp"
#include "cli/output/command_result.hpp"
#include "base/result.hpp"

namespace sorrelbay::cli {

struct CommandContext {
    InterruptState interrupt;
    OutputFormat format = OutputFormat::Human;
    bool use_color = false;  // only the human scan report paints
    bool include_full_paths = false;
    bool show_progress = true;  // false exactly with --no-progress
};

using CommandOutcome = Result<CommandResult, CliError>;

}  // namespace sorrelbay::cli
