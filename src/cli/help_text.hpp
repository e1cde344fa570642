#pragma once

// The texts the parser prints: the two help levels, the version line and the usage error layout.

#include <string>
#include <string_view>

#include "cli/command_line_definition.hpp"

namespace sorrelbay::cli {

enum class HelpLevel : std::uint8_t { Short, Full };

// Help of the program (subcommand null) or of one of its subcommands; ends in a line feed.
std::string render_help(const CommandDefinition& program, const CommandDefinition* subcommand, HelpLevel level);

// Help of the parser's own `help` subcommand.
std::string render_help_subcommand_help(const CommandDefinition& program);

// "Usage: sorrelbay [OPTIONS] <COMMAND>" or "Usage: sorrelbay clean [OPTIONS]".
std::string render_usage_line(const CommandDefinition& program, const CommandDefinition* subcommand);

// "error: <message>", the usage line and a pointer to the help; ends in a line feed.
std::string render_usage_error(const CommandDefinition& program, const CommandDefinition* subcommand,
                               std::string_view message);

// "sorrelbay 1.1.4" and a line feed.
std::string render_version(const CommandDefinition& program);

}  // namespace sorrelbay::cli
