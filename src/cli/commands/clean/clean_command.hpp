#pragma once

// `sorrelbay clean`: the scan, its report and, with --apply, the selection, confirmation and
// apply.

#include "cli/command_context.hpp"

namespace sorrelbay::cli {

CommandOutcome run_clean_command(const CleanArgs& args, const CommandContext& context);

}  // namespace sorrelbay::cli
