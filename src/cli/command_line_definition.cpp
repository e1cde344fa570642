/*
 * Builds the declared command tree that the parser and the help texts read, and looks up its
 * options and subcommands by name or by record id. Every name, help text and value list is a
 * string literal held by view, so a built definition owns no text of its own. The options vectors
 * are filled in the order the lookups later scan them.
 */
#include "cli/command_line_definition.hpp"

#include "cli/version.hpp"

namespace sorrelbay::cli {

// Linear scan in declared order; the returned pointer points into this command's options vector
// and is valid only while the definition lives and that vector is unchanged. Null when no option
// has this long name.
const OptionDefinition* CommandDefinition::find_option(std::string_view long_name) const noexcept {
    for (const auto& option : options) {
        if (option.long_name == long_name) return &option;
    }
    return nullptr;
}

// Looks up by the record field id (such as "dry_run") rather than the command-line name
// ("dry-run"); the parser uses it to name unmet requirements and to find defaults.
const OptionDefinition* CommandDefinition::find_option_by_id(std::string_view id) const noexcept {
    for (const auto& option : options) {
        if (option.id == id) return &option;
    }
    return nullptr;
}

// Exact name match; null for any other text, including the parser's own "help" subcommand, which
// is not declared here.
const CommandDefinition* CommandDefinition::find_subcommand(std::string_view subcommand_name) const noexcept {
    for (const auto& subcommand : subcommands) {
        if (subcommand.name == subcommand_name) return &subcommand;
    }
    return nullptr;
}

namespace {

// Leaving value_name empty is what makes is_flag true; possible values, default and requirements
// stay empty.
OptionDefinition flag(std::string_view long_name, std::string_view id, std::string_view help) {
    OptionDefinition option;
    option.long_name = long_name;
    option.id = id;
    option.help = help;
    return option;
}

// Takes the option by value and returns the changed copy, so it wraps around flag(...) in one
// expression.
OptionDefinition with_requires(OptionDefinition option, std::string_view required_id) {
    option.requires_ids.push_back(required_id);
    return option;
}

// The parser checks this mark only on the program's own options, when it looks them up after the
// subcommand.
OptionDefinition global(OptionDefinition option) {
    option.global = true;
    return option;
}

CommandDefinition build_clean_definition() {
    CommandDefinition clean;
    clean.name = "clean";
    clean.about = "Scan cleanup candidates and optionally apply a reviewed selection";
    clean.after_help =
        "Examples:\n"
        "  sorrelbay clean\n"
        "  sorrelbay clean --apply\n"
        "  sorrelbay clean --apply --selection all\n"
        "  sorrelbay clean --apply --dry-run --yes";

    clean.options.push_back(flag("apply", "apply", "Apply the selected cleanup rules after the read-only scan"));

    OptionDefinition selection;
    selection.long_name = "selection";
    selection.id = "selection";
    selection.value_name = "SELECTION";
    selection.possible_values = {"recommended", "all"};
    // Requirements are checked after the whole line is read, so "--selection all --apply" passes
    // just as "--apply --selection all" does; without --apply the line is a usage error.
    selection.requires_ids = {"apply"};
    selection.help = "Choose which cleanup candidates to apply";
    selection.long_help =
        "Choose which cleanup candidates to apply.\n\n"
        "`recommended` matches the desktop app's smart selection. `all` includes every currently "
        "selectable candidate and requires additional review.";
    clean.options.push_back(selection);

    clean.options.push_back(
        with_requires(flag("dry-run", "dry_run", "Run preflight and measurement without changing files"), "apply"));

    OptionDefinition yes = with_requires(flag("yes", "yes", "Skip the interactive confirmation"), "apply");
    yes.long_help =
        "Skip the interactive confirmation.\n\n"
        "Required with `--apply` when stdin is not an interactive terminal.";
    clean.options.push_back(yes);

    clean.options.push_back(flag("deep-project-discovery", "deep_project_discovery",
                                 "Search local volumes for additional development projects"));
    clean.options.push_back(
        flag("details", "details", "Include source counts and paths in human-readable scan output"));
    return clean;
}

}  // namespace

// Top level: setting version is what makes the parser answer --version and -V, and
// subcommand_required turns a line without a subcommand into a usage error.
CommandDefinition build_command_line_definition() {
    CommandDefinition program;
    program.name = kProgramName;
    program.version = kVersion;
    program.about = "Safely inspect and reclaim disk space";
    program.long_about =
        "SorrelBay scans cleanup candidates without changing files by default.\n"
        "Use `sorrelbay clean --apply` to review and apply the same recommendations as the desktop app.";
    program.after_help =
        "Examples:\n"
        "  sorrelbay clean\n"
        "  sorrelbay clean --apply\n"
        "  sorrelbay clean --apply --selection all\n"
        "  sorrelbay clean --apply --dry-run\n"
        "  sorrelbay clean --format json --no-progress";
    program.subcommand_required = true;

    OptionDefinition format;
    format.long_name = "format";
    format.id = "format";
    format.value_name = "FORMAT";
    format.possible_values = {"human", "json", "jsonl"};
    // Used when --format is absent; it has to be one of the listed values because the parser
    // converts it without a fallback.
    format.default_value = "human";
    format.help = "Select the output format. JSON formats never contain terminal colors";
    program.options.push_back(global(format));

    OptionDefinition color;
    color.long_name = "color";
    color.id = "color";
    color.value_name = "COLOR";
    color.possible_values = {"auto", "always", "never"};
    color.default_value = "auto";
    color.help = "Control colored human-readable output";
    program.options.push_back(global(color));

    // Both flags are global, so they may appear before or after "clean"; each is recorded at the
    // level where it appears.
    program.options.push_back(global(flag("include-full-paths", "include_full_paths",
                                          "Include complete local paths in machine-readable output and progress")));
    program.options.push_back(global(flag("no-progress", "no_progress", "Suppress progress written to stderr")));

    program.subcommands.push_back(build_clean_definition());
    return program;
}

}  // namespace sorrelbay::cli
