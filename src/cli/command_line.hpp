#pragma once

// The command line of `sorrelbay`: the records a successful parse yields, the value
// enumerations, and the outcomes that end the process inside the parse (help, version, usage
// errors).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/output/output_stream.hpp"
#include "base/result.hpp"

namespace sorrelbay::cli {

enum class OutputFormat : std::uint8_t { Human, Json, Jsonl };
enum class ColorMode : std::uint8_t { Auto, Always, Never };
enum class CleanupSelection : std::uint8_t { Recommended, All };

// The selection text, exactly as the command line takes it.
std::string_view cleanup_selection_name(CleanupSelection selection) noexcept;

struct CleanArgs {
    bool apply = false;
    // Absent unless `--selection` was given; the clean command reads absent as recommended.
    std::optional<CleanupSelection> selection;
    bool dry_run = false;
    bool yes = false;
    bool deep_project_discovery = false;
    bool details = false;

    bool operator==(const CleanArgs&) const = default;
};

// The subcommands; `clean` is the only one.
using CliCommand = std::variant<CleanArgs>;

struct Cli {
    OutputFormat format = OutputFormat::Human;
    ColorMode color = ColorMode::Auto;
    bool include_full_paths = false;
    bool no_progress = false;
    CliCommand command;

    bool operator==(const Cli&) const = default;
};

// A value that none of an enumeration's names matches. `given` is the text as shown (invalid
// UTF-8 replaced); `suggestion` is the closest name when one is close enough.
struct InvalidEnumValue {
    std::string given;
    std::optional<std::string_view> suggestion;
};

// Matches a value text against names in declared order, exactly and case-sensitively; gives the
// index of the name.
Result<std::size_t, InvalidEnumValue> match_enum_value(std::string_view text,
                                                       const std::vector<std::string_view>& names);

Result<OutputFormat, InvalidEnumValue> parse_output_format_value(std::string_view text);
Result<ColorMode, InvalidEnumValue> parse_color_choice_value(std::string_view text);
Result<CleanupSelection, InvalidEnumValue> parse_selection_value(std::string_view text);

// The parse ended the process's work: help or version (exit 0) or a usage error (exit 2). The
// text is complete, ending in a line feed.
enum class ParseExitKind : std::uint8_t { Help, Version, Usage };

struct ParseExit {
    ParseExitKind kind = ParseExitKind::Usage;
    std::string text;
    OutputStream stream = OutputStream::Stderr;
    std::uint8_t exit_code = 2;
};

using CommandLineOutcome = std::variant<Cli, ParseExit>;

// Reads an argument vector (the first element is the program's path) without side effects.
CommandLineOutcome parse_command_line(const std::vector<std::string>& args);

// The process form: returns the parsed command line, or prints the help, version or usage text
// to its stream and ends the process with its exit code.
Cli parse_command_line_or_exit(const std::vector<std::string>& args);

// Windows hands arguments over as UTF-16. Each unpaired surrogate becomes the byte 0xFF, which no
// UTF-8 text holds, so the parser still sees the argument as invalid Unicode and shows U+FFFD.
std::string argument_text_from_utf16(std::u16string_view units);

}  // namespace sorrelbay::cli
