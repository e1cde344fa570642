// TEMPORARY: stands in for the clean command until the scan driver and the cleanup service exist;
// replace this file with the command itself.

#include "cli/commands/clean/clean_command.hpp"

namespace sorrelbay::cli {

CommandOutcome run_clean_command(const CleanArgs&, const CommandContext&) {
    return Unexpected(CliError{"the clean command is not available yet", kExitFailure});
}

}  // namespace sorrelbay::cli
