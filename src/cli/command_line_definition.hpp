#pragma once

// The declared shape of the command line: commands, options, their texts and requirements. The
// parser and the help texts both read it.

#include <optional>
#include <string_view>
#include <vector>

namespace sorrelbay::cli {

struct OptionDefinition {
    std::string_view long_name;  // without the leading "--"
    std::string_view id;         // the record field it fills
    // Options that take one value show this name; flags have none.
    std::optional<std::string_view> value_name;
    std::vector<std::string_view> possible_values;  // declared order; empty: any flag
    std::optional<std::string_view> default_value;
    std::vector<std::string_view> requires_ids;     // options that must be given with this one
    std::string_view help;
    std::optional<std::string_view> long_help;      // full help, when it differs from `help`
    bool global = false;                            // accepted after the subcommand too

    bool is_flag() const noexcept { return !value_name.has_value(); }
    std::string_view full_help() const noexcept { return long_help ? *long_help : help; }
};

struct CommandDefinition {
    std::string_view name;
    std::optional<std::string_view> version;  // only the program command answers `--version`
    std::string_view about;
    std::optional<std::string_view> long_about;
    std::string_view after_help;
    std::vector<OptionDefinition> options;
    std::vector<CommandDefinition> subcommands;
    bool subcommand_required = false;

    const OptionDefinition* find_option(std::string_view long_name) const noexcept;
    const OptionDefinition* find_option_by_id(std::string_view id) const noexcept;
    const CommandDefinition* find_subcommand(std::string_view subcommand_name) const noexcept;
};

// The name of the parser's own help subcommand, listed beside the declared subcommands.
inline constexpr std::string_view kHelpSubcommand = "help";

CommandDefinition build_command_line_definition();

}  // namespace sorrelbay::cli
