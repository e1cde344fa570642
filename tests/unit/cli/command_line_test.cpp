/*
 * Checks the command-line parser. It turns an argument vector either into a Cli record or into a
 * ParseExit that holds the text to print, the stream to print it on and the exit code. Accepted
 * lines are compared with records built from defaults. Usage errors must reach standard error with
 * 2, while help and version reach standard output with 0. The help texts are checked for their
 * declared wording and layout. Enum values are matched exactly with a similarity-based suggestion,
 * and UTF-16 arguments are converted to UTF-8 so invalid units remain detectable.
 */
#include "cli/command_line.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace sorrelbay::cli {
namespace {

// Splits on whitespace after the program name, so a test line cannot hold an argument with spaces
// or an empty argument. Tests that need those build the vector directly.
std::vector<std::string> argv_of(const std::string& line) {
    std::vector<std::string> args = {"sorrelbay"};
    std::istringstream words(line);
    for (std::string word; words >> word;) args.push_back(word);
    return args;
}

Cli parsed(const std::string& line) {
    auto outcome = parse_command_line(argv_of(line));
    // Records a failure and returns a default Cli instead of aborting, so one bad table row does
    // not hide the others.
    if (const auto* exit = std::get_if<ParseExit>(&outcome)) {
        ADD_FAILURE() << "'" << line << "' did not parse:\n" << exit->text;
        return {};
    }
    return std::get<Cli>(outcome);
}

ParseExit exited(const std::vector<std::string>& args) {
    auto outcome = parse_command_line(args);
    // The mirror of parsed: a line that unexpectedly parses is reported, and a default ParseExit
    // comes back.
    if (!std::holds_alternative<ParseExit>(outcome)) {
        ADD_FAILURE() << "the command line parsed";
        return {};
    }
    return std::get<ParseExit>(outcome);
}

ParseExit exited(const std::string& line) { return exited(argv_of(line)); }

// Only the subcommand is set; every global option keeps its default.
Cli clean_cli(CleanArgs clean) {
    Cli cli;
    cli.command = clean;
    return cli;
}

TEST(CommandLineTest, AcceptedLinesGiveTheirRecords) {
    struct Case {
        std::string line;
        Cli expected;
    };
    // Both helpers start from the defaults and apply one change, so each expected record differs
    // from the default only where its line says.
    const auto with = [](auto change) {
        Cli cli = clean_cli({});
        change(cli);
        return cli;
    };
    const auto clean_with = [](auto change) {
        CleanArgs args;
        change(args);
        return clean_cli(args);
    };
    // Global options work before or after the subcommand, and --format takes its value either as a
    // separate word or after =.
    const std::vector<Case> cases = {
        {"clean", clean_cli({})},
        {"--format json clean", with([](Cli& c) { c.format = OutputFormat::Json; })},
        {"clean --format json", with([](Cli& c) { c.format = OutputFormat::Json; })},
        {"clean --format=jsonl", with([](Cli& c) { c.format = OutputFormat::Jsonl; })},
        {"--color never clean", with([](Cli& c) { c.color = ColorMode::Never; })},
        {"clean --color always", with([](Cli& c) { c.color = ColorMode::Always; })},
        {"--include-full-paths clean --no-progress", with([](Cli& c) {
             c.include_full_paths = true;
             c.no_progress = true;
         })},
        {"clean --apply", clean_with([](CleanArgs& a) { a.apply = true; })},
        {"clean --apply --dry-run --yes --selection all", clean_with([](CleanArgs& a) {
             a.apply = true;
             a.dry_run = true;
             a.yes = true;
             a.selection = CleanupSelection::All;
         })},
        {"clean --selection recommended --apply", clean_with([](CleanArgs& a) {
             a.apply = true;
             a.selection = CleanupSelection::Recommended;
         })},
        {"clean --details", clean_with([](CleanArgs& a) { a.details = true; })},
        {"clean --deep-project-discovery", clean_with([](CleanArgs& a) { a.deep_project_discovery = true; })},
        // Once before and once after the subcommand is two commands; the later one wins.
        {"--format json clean --format jsonl", with([](Cli& c) { c.format = OutputFormat::Jsonl; })},
        {"--no-progress clean --no-progress", with([](Cli& c) { c.no_progress = true; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parsed(c.line), c.expected);
    }
}

TEST(CommandLineTest, CleanAloneTakesEveryDefault) {
    const Cli cli = parsed("clean");
    EXPECT_EQ(cli.format, OutputFormat::Human);
    EXPECT_EQ(cli.color, ColorMode::Auto);
    EXPECT_FALSE(cli.include_full_paths);
    EXPECT_FALSE(cli.no_progress);
    const auto& clean = std::get<CleanArgs>(cli.command);
    EXPECT_FALSE(clean.selection.has_value());
    // Comparing with a value-initialised CleanArgs also pins every clean flag to false.
    EXPECT_EQ(clean, CleanArgs{});
}

TEST(CommandLineTest, UsageErrorsEndWithTwoOnStandardError) {
    struct Case {
        std::string line;
        std::vector<std::string> tokens;  // must appear in the text
        std::vector<std::string> absent;  // must not
    };
    // Each row checks a different rule. --yes, --dry-run and --selection are refused without
    // --apply, and a repeated flag within one command is an error. Flags take no inline value, and
    // --version belongs only to the program command. A missing value, or a flag in the value's
    // place, lists the choices. Suggestions are quoted only for near misses, never for a change of
    // case or an unrelated word. A global flag given only after the subcommand name is rejected,
    // as are a second clean, an unknown subcommand and a bare --.
    const std::vector<Case> cases = {
        {"--format json", {"subcommand", "clean"}, {"{"}},
        {"--no-progress", {"subcommand", "clean"}, {}},
        {"clean --yes", {"--yes", "--apply"}, {}},
        {"clean --dry-run", {"--dry-run", "--apply"}, {}},
        {"clean --selection all", {"--selection", "--apply"}, {}},
        {"clean --selection all --dry-run --yes", {"--apply"}, {}},
        {"clean --apply --apply", {"--apply", "multiple"}, {}},
        {"--format json --format json clean", {"--format", "multiple"}, {}},
        {"clean --format json --format human", {"--format", "multiple"}, {}},
        {"clean --apply=true", {"--apply", "true"}, {}},
        {"clean --apply=", {"--apply"}, {}},
        {"clean --version", {"'--version'"}, {"1.1.4"}},
        {"clean -V", {"'-V'"}, {"1.1.4"}},
        {"clean --bogus", {"'--bogus'"}, {}},
        {"clean extra", {"'extra'"}, {}},
        {"clean clean", {"'clean'"}, {}},
        {"scan", {"'scan'"}, {}},
        {"--apply clean", {"'--apply'", "clean"}, {}},
        {"--format", {"--format <FORMAT>", "human, json, jsonl"}, {}},
        {"--format --no-progress clean", {"--format <FORMAT>"}, {}},
        {"--format jsno clean", {"'jsno'", "--format <FORMAT>", "human, json, jsonl", "'json'"}, {"'jsonl'"}},
        {"--format jsonlines clean", {"'jsonlines'", "human, json, jsonl", "'jsonl'"}, {"tip: a similar value exists: 'json'"}},
        {"--format JSON clean", {"'JSON'", "human, json, jsonl"}, {"tip"}},
        {"--color none clean", {"'none'", "--color <COLOR>", "auto, always, never"}, {"tip"}},
        {"--color nevr clean", {"'nevr'", "'never'"}, {}},
        {"clean --apply --selection al", {"'al'", "--selection <SELECTION>", "recommended, all", "'all'"}, {}},
        {"clean --apply --selection ALL", {"'ALL'", "recommended, all"}, {"tip"}},
        {"clean --apply --selection=everything", {"'everything'", "recommended, all"}, {}},
        {"help nothing", {"'nothing'"}, {}},
        {"help clean extra", {"'extra'"}, {}},
        {"-- clean", {"'--'"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ParseExit exit = exited(c.line);
        EXPECT_EQ(exit.kind, ParseExitKind::Usage);
        EXPECT_EQ(exit.exit_code, 2);
        EXPECT_EQ(exit.stream, OutputStream::Stderr);
        // Every usage text ends in a newline, so the caller can write it as it is.
        EXPECT_TRUE(exit.text.ends_with("\n"));
        for (const auto& token : c.tokens) EXPECT_NE(exit.text.find(token), std::string::npos) << exit.text;
        for (const auto& token : c.absent) EXPECT_EQ(exit.text.find(token), std::string::npos) << exit.text;
    }
}

TEST(CommandLineTest, NoArgumentsShowTheShortHelpOnStandardErrorWithTwo) {
    // With no arguments the text matches the -h output exactly, but it goes to standard error with
    // 2 instead of standard output with 0.
    const ParseExit exit = exited(std::vector<std::string>{"sorrelbay"});
    EXPECT_EQ(exit.exit_code, 2);
    EXPECT_EQ(exit.stream, OutputStream::Stderr);
    EXPECT_EQ(exit.text, std::get<ParseExit>(parse_command_line({"sorrelbay", "-h"})).text);
    EXPECT_TRUE(exit.text.starts_with("Safely inspect and reclaim disk space\n"));
}

TEST(CommandLineTest, VersionOnlyOnTheProgramCommand) {
    // Version is answered even after a global option, ahead of a subcommand, or ahead of an
    // unknown flag.
    for (const std::string line : {"-V", "--version", "--format json --version", "-V clean", "--version --bogus"}) {
        SCOPED_TRACE(line);
        const ParseExit exit = exited(line);
        EXPECT_EQ(exit.kind, ParseExitKind::Version);
        EXPECT_EQ(exit.exit_code, 0);
        EXPECT_EQ(exit.stream, OutputStream::Stdout);
        EXPECT_EQ(exit.text, "sorrelbay 1.1.4\n");
    }
}

TEST(CommandLineTest, HelpGoesToStandardOutputWithZero) {
    struct Case {
        std::string line;
        std::string begins;
    };
    const std::string program_short = "Safely inspect and reclaim disk space\n";
    const std::string program_full = "SorrelBay scans cleanup candidates without changing files by default.\n";
    const std::string clean_about = "Scan cleanup candidates and optionally apply a reviewed selection\n";
    // -h gives the short help, while --help and help give the full one. For clean, all three
    // spellings start with its about line, and help help describes the help command itself.
    const std::vector<Case> cases = {
        {"-h", program_short},
        {"--help", program_full},
        {"help", program_full},
        {"--format json -h", program_short},
        {"clean -h", clean_about},
        {"clean --help", clean_about},
        {"help clean", clean_about},
        {"--no-progress help clean", clean_about},
        // Help is answered where it stands, before the line's requirements are checked.
        {"clean --dry-run -h", clean_about},
        {"help help", "Show the help"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ParseExit exit = exited(c.line);
        EXPECT_EQ(exit.kind, ParseExitKind::Help);
        EXPECT_EQ(exit.exit_code, 0);
        EXPECT_EQ(exit.stream, OutputStream::Stdout);
        EXPECT_TRUE(exit.text.starts_with(c.begins)) << exit.text;
    }
    // The help subcommand and the --help flag produce identical full text, for the program and for
    // clean.
    EXPECT_EQ(exited("help clean").text, exited("clean --help").text);
    EXPECT_EQ(exited("help").text, exited("--help").text);
}

TEST(CommandLineTest, TheTwoHelpLevelsDifferForSelectionAndYes) {
    // In the short help each option's first sentence loses its period and the longer paragraph is
    // dropped. The full help keeps the period, then a blank line, then the paragraph indented by
    // ten spaces.
    const std::string selection_more =
        "`recommended` matches the desktop app's smart selection. `all` includes every currently selectable "
        "candidate and requires additional review.";
    const std::string yes_more = "Required with `--apply` when stdin is not an interactive terminal.";

    const std::string short_help = exited("clean -h").text;
    EXPECT_NE(short_help.find("Choose which cleanup candidates to apply "), std::string::npos);
    EXPECT_NE(short_help.find("Skip the interactive confirmation\n"), std::string::npos);
    EXPECT_EQ(short_help.find(selection_more), std::string::npos);
    EXPECT_EQ(short_help.find(yes_more), std::string::npos);

    const std::string full_help = exited("clean --help").text;
    EXPECT_NE(full_help.find("Choose which cleanup candidates to apply.\n\n          " + selection_more),
              std::string::npos);
    EXPECT_NE(full_help.find("Skip the interactive confirmation.\n\n          " + yes_more), std::string::npos);

    // Clean has no version flag, and its examples end the text without a trailing blank line.
    EXPECT_EQ(full_help.find("--version"), std::string::npos);
    EXPECT_TRUE(full_help.ends_with("\n  sorrelbay clean --apply --dry-run --yes\n"));
}

TEST(CommandLineTest, ProgramHelpCarriesTheDeclaredTexts) {
    // The full help opens with the long about text, and both help levels end with the same
    // examples block.
    const std::string full = exited("--help").text;
    EXPECT_TRUE(full.starts_with(
        "SorrelBay scans cleanup candidates without changing files by default.\n"
        "Use `sorrelbay clean --apply` to review and apply the same recommendations as the desktop app.\n"));
    const std::string examples =
        "Examples:\n"
        "  sorrelbay clean\n"
        "  sorrelbay clean --apply\n"
        "  sorrelbay clean --apply --selection all\n"
        "  sorrelbay clean --apply --dry-run\n"
        "  sorrelbay clean --format json --no-progress\n";
    EXPECT_TRUE(full.ends_with(examples));
    EXPECT_TRUE(exited("-h").text.ends_with(examples));
    // The last entry matches clean's row in the subcommand list, where the name is followed by
    // padding.
    for (const std::string text : {"Select the output format. JSON formats never contain terminal colors",
                                   "Control colored human-readable output",
                                   "Include complete local paths in machine-readable output and progress",
                                   "Suppress progress written to stderr", "-V, --version", "clean  "}) {
        EXPECT_NE(full.find(text), std::string::npos) << text;
    }
}

TEST(CommandLineTest, InvalidUnicodeValueIsReportedInItsLossyForm) {
    // The byte 0xFF is not valid UTF-8, so the message must quote the value with a replacement
    // sequence where the byte stood. The raw byte itself must never appear.
    const ParseExit exit = exited(std::vector<std::string>{"sorrelbay", "--format", "js\xFFon", "clean"});
    EXPECT_EQ(exit.exit_code, 2);
    EXPECT_NE(exit.text.find("'js\xEF\xBF\xBDon'"), std::string::npos) << exit.text;
    EXPECT_EQ(exit.text.find('\xFF'), std::string::npos);
}

TEST(CommandLineTest, ControlCharactersInArgumentsAreEscapedInMessages) {
    // The escape byte starts a terminal control sequence, and it must not reach the message text
    // unchanged.
    const ParseExit exit = exited(std::vector<std::string>{"sorrelbay", "clean", "--x\x1b[2J"});
    EXPECT_EQ(exit.exit_code, 2);
    EXPECT_EQ(exit.text.find('\x1b'), std::string::npos) << exit.text;
}

TEST(EnumValueTest, MatchingIsExactAndSuggestsTheMostSimilarName) {
    EXPECT_EQ(parse_output_format_value("human").value(), OutputFormat::Human);
    EXPECT_EQ(parse_output_format_value("json").value(), OutputFormat::Json);
    EXPECT_EQ(parse_output_format_value("jsonl").value(), OutputFormat::Jsonl);
    EXPECT_EQ(parse_color_choice_value("always").value(), ColorMode::Always);
    EXPECT_EQ(parse_selection_value("all").value(), CleanupSelection::All);

    struct Case {
        std::string text;
        std::optional<std::string_view> suggestion;
    };
    // A trailing space, an extra letter or swapped letters still earn a suggestion. A change of
    // case, an empty string or an unrelated word gets none. given always holds the text exactly as
    // typed.
    const std::vector<Case> format_cases = {
        {"jsno", "json"}, {"jsonlines", "jsonl"}, {"JSON", std::nullopt}, {"", std::nullopt},
        {"json ", "json"}, {"humane", "human"},
    };
    for (const auto& c : format_cases) {
        SCOPED_TRACE(c.text);
        const auto result = parse_output_format_value(c.text);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().given, c.text);
        EXPECT_EQ(result.error().suggestion, c.suggestion);
    }
    EXPECT_EQ(parse_color_choice_value("none").error().suggestion, std::nullopt);
    EXPECT_EQ(parse_selection_value("recomended").error().suggestion, "recommended");
}

TEST(EnumValueTest, EqualSimilarityGoesToTheNameDeclaredLater) {
    // "ab" is as similar to "ax" as to "ay" (both 0.667 < threshold), so use longer names:
    // "abcx" against "abcd" and "abce" are equally similar (0.833).
    const auto later = match_enum_value("abcx", {"abcd", "abce"});
    ASSERT_FALSE(later.has_value());
    EXPECT_EQ(later.error().suggestion, "abce");
    // Swapping the declaration order swaps the suggestion, so a tie goes to the later candidate
    // whatever the names are.
    const auto swapped = match_enum_value("abcx", {"abce", "abcd"});
    EXPECT_EQ(swapped.error().suggestion, "abcd");
}

TEST(EnumValueTest, NamesRoundTrip) {
    EXPECT_EQ(parse_output_format_value("human").value(), OutputFormat::Human);
    EXPECT_EQ(parse_output_format_value("json").value(), OutputFormat::Json);
    EXPECT_EQ(parse_output_format_value("jsonl").value(), OutputFormat::Jsonl);
    EXPECT_EQ(parse_color_choice_value("auto").value(), ColorMode::Auto);
    EXPECT_EQ(parse_color_choice_value("always").value(), ColorMode::Always);
    EXPECT_EQ(parse_color_choice_value("never").value(), ColorMode::Never);
    // Selections are round-tripped through cleanup_selection_name, so the printed name and the
    // parsed name cannot drift apart.
    for (auto selection : {CleanupSelection::Recommended, CleanupSelection::All}) {
        EXPECT_EQ(parse_selection_value(cleanup_selection_name(selection)).value(), selection);
    }
}

TEST(ProcessArgumentsTest, Utf16ArgumentsBecomeUtf8AndUnpairedSurrogatesStayInvalid) {
    // Valid UTF-16, a surrogate pair included, becomes ordinary UTF-8.
    EXPECT_EQ(argument_text_from_utf16(u"clean"), "clean");
    EXPECT_EQ(argument_text_from_utf16(u"caf\u00e9"), "caf\xC3\xA9");
    EXPECT_EQ(argument_text_from_utf16(u"\U0001F600"), "\xF0\x9F\x98\x80");
    const std::u16string lone = {u'j', static_cast<char16_t>(0xD800), u's'};
    // An unpaired surrogate, whether it is a leading or a trailing unit, becomes one 0xFF byte,
    // which never occurs in valid UTF-8. The parser therefore later sees invalid text and reports
    // it in its lossy form.
    EXPECT_EQ(argument_text_from_utf16(lone), "j\xFFs");
    const std::u16string trailing = {u'a', static_cast<char16_t>(0xDC00)};
    EXPECT_EQ(argument_text_from_utf16(trailing), "a\xFF");

    // The same conversion feeds the parser, and the message shows the replacement sequence where
    // the surrogate stood.
    const ParseExit exit = exited(std::vector<std::string>{"sorrelbay", "--format", argument_text_from_utf16(lone), "clean"});
    EXPECT_NE(exit.text.find("'j\xEF\xBF\xBDs'"), std::string::npos) << exit.text;
}

}  // namespace
}  // namespace sorrelbay::cli
