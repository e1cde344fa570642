// Reads an argument vector against the command definition, left to right. Help and version end
// the parse where they stand; every rule that needs the whole line (a missing subcommand, an
// option's requirements) is checked after the last argument.

#include <string>
#include <utility>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/command_line_definition.hpp"
#include "cli/help_text.hpp"
#include "cli/value_suggestion.hpp"
#include "base/logger.hpp"
#include "base/utf.hpp"

namespace sorrelbay::cli {

namespace {

// One option as given to one command.
struct GivenOption {
    // Points into the definition the Parser holds, so a GivenOption must not outlive that
    // definition.
    const OptionDefinition* option = nullptr;
    std::string value;  // empty for flags
};

// One per command level: options given before the subcommand go to the program's matches, options
// after it to the subcommand's.
struct CommandMatches {
    std::vector<GivenOption> given;  // in command-line order

    // First match in command-line order; a repeat within one group is rejected when it is read, so
    // there is at most one.
    const GivenOption* find(std::string_view id) const noexcept {
        for (const auto& item : given) {
            if (item.option->id == id) return &item;
        }
        return nullptr;
    }
};

// An argument as it may appear in a message: invalid UTF-8 replaced, control characters escaped.
std::string shown(std::string_view argument) { return log::escape_control(util::utf8_lossy(argument)); }

// Help-style name, e.g. "--format <FORMAT>" for a value option and "--apply" for a flag.
std::string displayed_option(const OptionDefinition& option) {
    std::string text = "--" + std::string(option.long_name);
    if (option.value_name) text += " <" + std::string(*option.value_name) + ">";
    return text;
}

// For --format this gives "  [possible values: human, json, jsonl]".
std::string possible_values_line(const OptionDefinition& option) {
    std::string line = "  [possible values: ";
    for (std::size_t i = 0; i < option.possible_values.size(); ++i) {
        if (i > 0) line += ", ";
        line += option.possible_values[i];
    }
    return line + "]";
}

// Walks the arguments once, tracking which subcommand has been entered and what each level was
// given. The first error, help or version request ends the walk as a ParseExit; otherwise run
// converts the matches into a Cli.
class Parser {
public:
    // Holds both by reference, so the definition and the argument vector must outlive the Parser.
    Parser(const CommandDefinition& program, const std::vector<std::string>& args) : program_(program), args_(args) {}

    CommandLineOutcome run();

private:
    // Rendered against the current subcommand, if any, so the usage text fits where the error
    // occurred; always stderr with exit 2.
    ParseExit usage_error(std::string_view message) const {
        return ParseExit{ParseExitKind::Usage, render_usage_error(program_, subcommand_, message), OutputStream::Stderr, 2};
    }
    // Help goes to stdout with exit 0; a null command means the program's help.
    ParseExit help(const CommandDefinition* command, HelpLevel level) const {
        return ParseExit{ParseExitKind::Help, render_help(program_, command, level), OutputStream::Stdout, 0};
    }

    // The options the current command accepts: its own, and after a subcommand the program's
    // global ones too.
    const OptionDefinition* find_option(std::string_view long_name) const noexcept;
    // Candidates for the "similar argument" tip: the set find_option accepts, plus "help" and, at
    // the top level only, "version".
    std::vector<std::string_view> accepted_long_names() const;

    // Advances index past a separate value it consumes; returns nothing when the option was
    // recorded and the walk should go on.
    std::optional<ParseExit> take_long_option(std::string_view argument, std::size_t& index);
    std::optional<ParseExit> take_help_subcommand(std::size_t index) const;
    ParseExit unknown_argument(std::string_view argument) const;
    std::optional<ParseExit> check_requirements() const;
    Cli convert() const;

    CommandMatches& current_matches() { return subcommand_ ? subcommand_matches_ : program_matches_; }

    const CommandDefinition& program_;
    const std::vector<std::string>& args_;
    const CommandDefinition* subcommand_ = nullptr;
    CommandMatches program_matches_;
    CommandMatches subcommand_matches_;
};

// After "clean", its own options come first and program options count only when marked global.
// Before any subcommand, every program option is found but no subcommand option, so "--apply
// clean" fails.
const OptionDefinition* Parser::find_option(std::string_view long_name) const noexcept {
    if (subcommand_) {
        if (const auto* option = subcommand_->find_option(long_name)) return option;
        const auto* option = program_.find_option(long_name);
        return option && option->global ? option : nullptr;
    }
    return program_.find_option(long_name);
}

std::vector<std::string_view> Parser::accepted_long_names() const {
    std::vector<std::string_view> names;
    const CommandDefinition& command = subcommand_ ? *subcommand_ : program_;
    for (const auto& option : command.options) names.push_back(option.long_name);
    if (subcommand_) {
        for (const auto& option : program_.options) {
            if (option.global) names.push_back(option.long_name);
        }
    }
    names.push_back("help");
    if (command.version) names.push_back("version");
    return names;
}

// Adds at most one tip, and only for a "--" argument in valid UTF-8; the name used for tips is cut
// at "=", so "--aply=x" is matched as "aply".
ParseExit Parser::unknown_argument(std::string_view argument) const {
    std::string message = "unexpected argument '" + shown(argument) + "' found";
    if (argument.starts_with("--") && util::is_valid_utf8(argument)) {
        std::string_view name = argument.substr(2);
        name = name.substr(0, name.find('='));
        // Before a subcommand, an option belonging to one gets a tip to move it after that
        // subcommand; this tip replaces the similar-name tip.
        if (!subcommand_) {
            for (const auto& subcommand : program_.subcommands) {
                if (subcommand.find_option(name)) {
                    message += "\n\n  tip: '--" + std::string(name) + "' is an option of '" +
                               std::string(subcommand.name) + "'; give it after '" + std::string(subcommand.name) +
                               "'";
                    return usage_error(message);
                }
            }
        }
        if (const auto similar = suggest_similar(name, accepted_long_names())) {
            message += "\n\n  tip: a similar argument exists: '--" + std::string(*similar) + "'";
        }
    }
    return usage_error(message);
}

// For "--format=json" the name is "format" and the inline value is "json"; "--format" has no
// inline value, while "--format=" has an empty one.
std::optional<ParseExit> Parser::take_long_option(std::string_view argument, std::size_t& index) {
    const std::string_view body = argument.substr(2);
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const std::optional<std::string_view> inline_value =
        equals == std::string_view::npos ? std::nullopt : std::optional<std::string_view>(body.substr(equals + 1));

    // --version is recognized only before a subcommand; after "clean" it goes through the normal
    // lookup and is reported as unknown.
    const bool version_here = !subcommand_ && program_.version.has_value();
    if (name == "help" || (name == "version" && version_here)) {
        // Even --help refuses a value: "--help=x" is a usage error, not help.
        if (inline_value) {
            return usage_error("unexpected value '" + shown(*inline_value) + "' for '--" + std::string(name) +
                               "' found; no more were expected");
        }
        if (name == "help") return help(subcommand_, HelpLevel::Full);
        return ParseExit{ParseExitKind::Version, render_version(program_), OutputStream::Stdout, 0};
    }

    const OptionDefinition* option = find_option(name);
    if (!option) return unknown_argument(argument);

    CommandMatches& matches = current_matches();
    // Each level keeps its own record, so "--format json clean --format json" passes here and is
    // settled in convert, while a repeat at one level fails.
    if (matches.find(option->id)) {
        return usage_error("the argument '" + displayed_option(*option) + "' cannot be used multiple times");
    }

    if (option->is_flag()) {
        if (inline_value) {
            return usage_error("unexpected value '" + shown(*inline_value) + "' for '" + displayed_option(*option) +
                               "' found; no more were expected");
        }
        matches.given.push_back(GivenOption{option, {}});
        return std::nullopt;
    }

    std::string value;
    if (inline_value) {
        value = std::string(*inline_value);
    } else {
        // The next argument is the value unless it looks like an option itself.
        const bool next_is_value =
            index + 1 < args_.size() && !(args_[index + 1].size() > 1 && args_[index + 1][0] == '-');
        // With "--format" last, or followed by an argument such as "-x" or "--no-progress", no
        // value is taken and the error lists the possible values; a lone "-" counts as a value.
        if (!next_is_value) {
            return usage_error("a value is required for '" + displayed_option(*option) +
                               "' but none was supplied\n" + possible_values_line(*option));
        }
        value = args_[++index];
    }

    // Values must match a listed name exactly and case-sensitively, so "JSON" is rejected, with a
    // suggestion when one is close enough.
    auto matched = match_enum_value(value, option->possible_values);
    if (!matched) {
        // The message shows the value from the match error, where invalid UTF-8 is already
        // replaced, and notes when the raw value was not valid UTF-8.
        const bool valid = util::is_valid_utf8(value);
        std::string message = "invalid value '" + log::escape_control(matched.error().given) + "' for '" +
                              displayed_option(*option) + "'" + (valid ? "" : ": not valid Unicode") + "\n" +
                              possible_values_line(*option);
        if (matched.error().suggestion) {
            message += "\n\n  tip: a similar value exists: '" + std::string(*matched.error().suggestion) + "'";
        }
        return usage_error(message);
    }
    matches.given.push_back(GivenOption{option, std::move(value)});
    return std::nullopt;
}

// `help`, `help clean`: the full help of the named command.
std::optional<ParseExit> Parser::take_help_subcommand(std::size_t index) const {
    if (index >= args_.size()) return help(nullptr, HelpLevel::Full);
    const std::string& name = args_[index];
    const CommandDefinition* target = program_.find_subcommand(name);
    // "help help", "help -h" and "help --help" show the help of the help subcommand itself.
    const bool names_help = name == kHelpSubcommand || name == "-h" || name == "--help";
    if (!target && !names_help) {
        std::vector<std::string_view> names;
        for (const auto& subcommand : program_.subcommands) names.push_back(subcommand.name);
        std::string message = "unrecognized subcommand '" + shown(name) + "'";
        if (const auto similar = suggest_similar(name, names)) {
            message += "\n\n  tip: a similar subcommand exists: '" + std::string(*similar) + "'";
        }
        return ParseExit{ParseExitKind::Usage, render_usage_error(program_, nullptr, message), OutputStream::Stderr, 2};
    }
    // The named command must be the last argument, so "help clean --apply" is a usage error.
    if (index + 1 < args_.size()) {
        return ParseExit{ParseExitKind::Usage,
                         render_usage_error(program_, nullptr,
                                            "unexpected argument '" + shown(args_[index + 1]) + "' found"),
                         OutputStream::Stderr, 2};
    }
    if (names_help) {
        return ParseExit{ParseExitKind::Help, render_help_subcommand_help(program_), OutputStream::Stdout, 0};
    }
    return help(target, HelpLevel::Full);
}

std::optional<ParseExit> Parser::check_requirements() const {
    // A requirement is looked for only at the level where the requiring option was given; the
    // first unmet one in command-line order is reported.
    for (const CommandMatches* matches : {&program_matches_, &subcommand_matches_}) {
        for (const auto& item : matches->given) {
            for (const auto required_id : item.option->requires_ids) {
                if (matches->find(required_id)) continue;
                const CommandDefinition& owner = matches == &subcommand_matches_ ? *subcommand_ : program_;
                const OptionDefinition* required = owner.find_option_by_id(required_id);
                // Shown by its long name, falling back to the raw id when the owner declares no
                // such option.
                const std::string required_text = required ? "--" + std::string(required->long_name) : std::string(required_id);
                return usage_error("the argument '" + displayed_option(*item.option) + "' requires '" +
                                   required_text + "', which was not given");
            }
        }
    }
    return std::nullopt;
}

CommandLineOutcome Parser::run() {
    // No arguments at all shows the short help, but as an error: to stderr with exit 2.
    if (args_.size() <= 1) {
        return ParseExit{ParseExitKind::Help, render_help(program_, nullptr, HelpLevel::Short), OutputStream::Stderr, 2};
    }
    // index may be advanced inside take_long_option when an option consumes the next argument.
    for (std::size_t index = 1; index < args_.size(); ++index) {
        const std::string& argument = args_[index];
        // "--" alone is not taken as a long option; it falls through to the unknown-argument case
        // below.
        if (argument.size() > 2 && argument.starts_with("--")) {
            if (auto exit = take_long_option(argument, index)) return *exit;
            continue;
        }
        // -h gives the short help while --help gives the full one, both for the command reached so
        // far.
        if (argument == "-h") return help(subcommand_, HelpLevel::Short);
        // -V is honored only before a subcommand; "clean -V" is an unknown argument.
        if (argument == "-V" && !subcommand_ && program_.version) {
            return ParseExit{ParseExitKind::Version, render_version(program_), OutputStream::Stdout, 0};
        }
        if (argument.size() > 1 && argument[0] == '-') return unknown_argument(argument);

        // A positional: at the top a subcommand, after a subcommand never expected.
        if (subcommand_) return unknown_argument(argument);
        // take_help_subcommand answers every case with a ParseExit, so the walk always ends here
        // for a top-level "help".
        if (argument == kHelpSubcommand) {
            if (auto exit = take_help_subcommand(index + 1)) return *exit;
        }
        subcommand_ = program_.find_subcommand(argument);
        if (!subcommand_) {
            std::vector<std::string_view> names;
            for (const auto& subcommand : program_.subcommands) names.push_back(subcommand.name);
            names.push_back(kHelpSubcommand);
            std::string message = "unrecognized subcommand '" + shown(argument) + "'";
            // The similar-name tip is offered only for valid UTF-8 text, and its candidates
            // include "help".
            if (util::is_valid_utf8(argument)) {
                if (const auto similar = suggest_similar(argument, names)) {
                    message += "\n\n  tip: a similar subcommand exists: '" + std::string(*similar) + "'";
                }
            }
            return usage_error(message);
        }
    }

    // Checked only after the walk, so a line of global options alone, e.g. "--no-progress", fails
    // here rather than being converted.
    if (!subcommand_ && program_.subcommand_required) {
        std::string names;
        // Appended one by one: g++ 12 at -O3 warns falsely (-Wrestrict) on `"'" + std::string(...)`.
        for (const auto& subcommand : program_.subcommands) names.append("'").append(subcommand.name).append("', ");
        names.append("'").append(kHelpSubcommand).append("'");
        return usage_error("a subcommand is required but none was given; available subcommands: " + names);
    }
    if (auto exit = check_requirements()) return *exit;
    return convert();
}

// The parse has accepted every value, so the conversions below cannot fail.
Cli Parser::convert() const {
    // A global option given after the subcommand wins over the same option before it.
    const auto value_of = [&](std::string_view id) -> const GivenOption* {
        // Both can exist because repeats are refused only within one level; "--format json clean
        // --format jsonl" yields jsonl.
        if (const auto* after = subcommand_matches_.find(id)) return after;
        return program_matches_.find(id);
    };
    const auto text_or_default = [&](std::string_view id) -> std::string {
        if (const auto* given = value_of(id)) return given->value;
        const auto* option = program_.find_option_by_id(id);
        // Defaults are looked up among the program's options only, which covers format and color,
        // the options that have defaults.
        return std::string(option && option->default_value ? *option->default_value : "");
    };

    Cli cli;
    // The given or default text was already matched against these same names, so value() here
    // always holds a result.
    cli.format = parse_output_format_value(text_or_default("format")).value();
    cli.color = parse_color_choice_value(text_or_default("color")).value();
    cli.include_full_paths = value_of("include_full_paths") != nullptr;
    cli.no_progress = value_of("no_progress") != nullptr;

    CleanArgs clean;
    // The clean flags are read from the subcommand's matches only, since they are accepted nowhere
    // else.
    clean.apply = subcommand_matches_.find("apply") != nullptr;
    if (const auto* selection = subcommand_matches_.find("selection")) {
        clean.selection = parse_selection_value(selection->value).value();
    }
    clean.dry_run = subcommand_matches_.find("dry_run") != nullptr;
    clean.yes = subcommand_matches_.find("yes") != nullptr;
    clean.deep_project_discovery = subcommand_matches_.find("deep_project_discovery") != nullptr;
    clean.details = subcommand_matches_.find("details") != nullptr;
    cli.command = clean;
    return cli;
}

}  // namespace

// Builds a fresh definition for each call; the returned outcome holds only owned strings and plain
// values, so nothing in it refers to the local definition after return.
CommandLineOutcome parse_command_line(const std::vector<std::string>& args) {
    const CommandDefinition program = build_command_line_definition();
    return Parser(program, args).run();
}

}  // namespace sorrelbay::cli
