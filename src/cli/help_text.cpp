/*
 * Builds the parser's help, usage, usage-error and version texts from command definitions.
 * render_help selects the program or a subcommand, adds the command list only for the program, and
 * gathers option entries through option_entries. Short help aligns one line per option. Full help
 * puts each option's name on its own line, followed by indented paragraphs. render_usage_line is
 * shared by help and usage errors, so both show the same usage.
 */
#include "cli/help_text.hpp"

#include <algorithm>
#include <vector>

namespace sorrelbay::cli {

namespace {

// Shared by the program's command list and the help subcommand's own help.
constexpr std::string_view kHelpSubcommandAbout = "Show the help of the program or of the given subcommand";
constexpr std::string_view kFullHelpIndent = "          ";

struct HelpEntry {
    std::string left;   // "  -h, --help" or "      --format <FORMAT>"
    std::string short_text;
    // Used only by full help; short_text is used only by short help.
    std::string full_text;  // may hold several paragraphs
};

std::string join(const std::vector<std::string_view>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(items[i]);
    }
    return out;
}

// For example, option "format" with value name FORMAT, default "human" and values human, json,
// jsonl gives a left side of "      --format <FORMAT>". The short text ends "[default: human]
// [possible values: human, json, jsonl]". The full text gets a blank line and then each bracket on
// its own line.
HelpEntry entry_for(const OptionDefinition& option) {
    HelpEntry entry;
    entry.left = "      --" + std::string(option.long_name);
    if (option.value_name) entry.left += " <" + std::string(*option.value_name) + ">";

    std::string details_inline;
    std::string details_block;
    if (option.default_value) {
        details_inline += " [default: " + std::string(*option.default_value) + "]";
        details_block += "\n[default: " + std::string(*option.default_value) + "]";
    }
    if (!option.possible_values.empty()) {
        const std::string values = join(option.possible_values, ", ");
        details_inline += " [possible values: " + values + "]";
        details_block += "\n[possible values: " + values + "]";
    }
    entry.short_text = std::string(option.help) + details_inline;
    entry.full_text = std::string(option.full_help());
    // The leading line feed plus the one at the start of details_block leaves a blank line between
    // the help paragraphs and the bracketed details.
    if (!details_block.empty()) entry.full_text += "\n" + details_block;
    return entry;
}

// Order: the command's own options, then the program's global options (only for a subcommand),
// then -h, then -V when the command has a version.
std::vector<HelpEntry> option_entries(const CommandDefinition& program, const CommandDefinition* subcommand) {
    std::vector<HelpEntry> entries;
    const CommandDefinition& command = subcommand ? *subcommand : program;
    for (const auto& option : command.options) entries.push_back(entry_for(option));
    if (subcommand) {
        for (const auto& option : program.options) {
            if (option.global) entries.push_back(entry_for(option));
        }
    }
    entries.push_back(HelpEntry{"  -h, --help", "Show help (more with '--help')", "Show help (a summary with '-h')"});
    // The version entry depends on the shown command, so a subcommand without a version omits it.
    if (command.version) entries.push_back(HelpEntry{"  -V, --version", "Show the version", "Show the version"});
    return entries;
}

// Each line of a full-help text indented, blank lines left empty.
void append_indented(std::string& out, std::string_view text) {
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty()) {
            out.append(kFullHelpIndent);
            out.append(line);
        }
        out.push_back('\n');
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

void append_commands(std::string& out, const CommandDefinition& program) {
    std::vector<std::pair<std::string_view, std::string_view>> rows;
    for (const auto& subcommand : program.subcommands) rows.emplace_back(subcommand.name, subcommand.about);
    rows.emplace_back(kHelpSubcommand, kHelpSubcommandAbout);
    std::size_t width = 0;
    // The widest name sets the column; each row is padded to that width plus two spaces, so "help"
    // next to "clean" gets three spaces.
    for (const auto& row : rows) width = std::max(width, row.first.size());
    out.append("Commands:\n");
    for (const auto& [name, about] : rows) {
        out.append("  ");
        out.append(name);
        out.append(width - name.size() + 2, ' ');
        out.append(about);
        out.push_back('\n');
    }
    out.push_back('\n');
}

}  // namespace

std::string render_usage_line(const CommandDefinition& program, const CommandDefinition* subcommand) {
    // Appended one by one: g++ 12 at -O3 warns falsely (-Wrestrict) on `" " + std::string(...)`.
    std::string line = "Usage: ";
    line.append(program.name);
    if (subcommand) {
        line.append(" ").append(subcommand->name).append(" [OPTIONS]");
    } else {
        line.append(" [OPTIONS] <COMMAND>");
    }
    return line;
}

std::string render_help(const CommandDefinition& program, const CommandDefinition* subcommand, HelpLevel level) {
    const CommandDefinition& command = subcommand ? *subcommand : program;
    std::string out;
    const std::string_view about =
        level == HelpLevel::Full && command.long_about ? *command.long_about : command.about;
    out.append(about);
    out.append("\n\n");
    out.append(render_usage_line(program, subcommand));
    out.append("\n\n");
    // The command list appears only in program help, never in subcommand help.
    if (!subcommand) append_commands(out, program);

    out.append("Options:\n");
    const std::vector<HelpEntry> entries = option_entries(program, subcommand);
    // Short help aligns every description two columns past the longest left side.
    if (level == HelpLevel::Short) {
        std::size_t width = 0;
        for (const auto& entry : entries) width = std::max(width, entry.left.size());
        for (const auto& entry : entries) {
            out.append(entry.left);
            out.append(width - entry.left.size() + 2, ' ');
            out.append(entry.short_text);
            out.push_back('\n');
        }
    } else {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Full help separates option blocks with a blank line but adds none before the first.
            if (i > 0) out.push_back('\n');
            out.append(entries[i].left);
            out.push_back('\n');
            append_indented(out, entries[i].full_text);
        }
    }
    out.push_back('\n');
    out.append(command.after_help);
    out.push_back('\n');
    return out;
}

std::string render_help_subcommand_help(const CommandDefinition& program) {
    std::string out;
    out.append(kHelpSubcommandAbout);
    out.append("\n\nUsage: ");
    out.append(program.name);
    out.append(" help [COMMAND]\n\nCommands:\n");
    // Names are followed by a fixed two spaces, so descriptions are not aligned here.
    for (const auto& subcommand : program.subcommands) {
        out.append("  ");
        out.append(subcommand.name);
        out.append("  ");
        out.append(subcommand.about);
        out.push_back('\n');
    }
    return out;
}

std::string render_usage_error(const CommandDefinition& program, const CommandDefinition* subcommand,
                               std::string_view message) {
    std::string out = "error: ";
    out.append(message);
    out.append("\n\n");
    out.append(render_usage_line(program, subcommand));
    out.append("\n\nFor more information, try '--help'.\n");
    return out;
}

std::string render_version(const CommandDefinition& program) {
    // A program without a version prints its name followed by a space.
    return std::string(program.name) + " " + std::string(program.version.value_or("")) + "\n";
}

}  // namespace sorrelbay::cli
