/*
 * Process form of the parse: a parsed command line is returned, while help, version or usage text
 * is written to its stream and ends the process.
 */
#include <cstdlib>

#include "cli/command_line.hpp"

namespace sorrelbay::cli {

Cli parse_command_line_or_exit(const std::vector<std::string>& args) {
    CommandLineOutcome outcome = parse_command_line(args);
    if (auto* cli = std::get_if<Cli>(&outcome)) return std::move(*cli);
    const auto& exit = std::get<ParseExit>(outcome);
    write_to_stream(exit.stream, exit.text);
    std::exit(exit.exit_code);
}

}  // namespace sorrelbay::cli
