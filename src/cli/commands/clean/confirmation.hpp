#pragma once

// The question before an apply: asked on standard error, answered with one line of standard input.
// Only "y" and "yes" (any case, white space around them ignored) accept; anything else, an empty
// line and the end of input included, declines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/cli_error.hpp"
#include "cli/commands/clean/clean_command.hpp"
#include "base/result.hpp"

namespace sorrelbay::cli {

// "<question> (<count> item(s), <size>)? [y/N] ", without a line feed.
std::string confirmation_prompt(CleanupSelection selection, std::size_t rule_count, std::uint64_t bytes);

bool confirmation_accepts(std::string_view answer);

// True when the user accepted. Fails with exit code 4 when standard input is not a terminal (no
// one can answer), and through cli_error_from_io_error when the prompt or the answer fails.
Result<bool, CliError> confirm_apply(CleanupSelection selection, std::size_t rule_count, std::uint64_t bytes,
                                     const CleanCommandServices& services);

}  // namespace sorrelbay::cli
