/*
 * Tests the two text steps beneath classification: split_uninstall_command, which trims a registry
 * command and divides it into executable and arguments or returns a reason word, and
 * expand_percent_variables, which substitutes %NAME% references through an EnvironmentLookup. The
 * split cases show where an unquoted executable ends and which malformed texts are refused. Length
 * is checked against kUninstallCommandLimit after trimming and before any other check.
 */
#include "platform/native_uninstall/uninstall_command.hpp"

#include <gtest/gtest.h>

#include <map>

namespace sorrelbay::platform::native_uninstall {
namespace {

// An empty executable marks a case that must fail, and reason then holds the expected word.
struct SplitCase {
    std::string command;
    std::string executable;  // empty: the split fails with `reason`
    std::string arguments;
    std::string_view reason;
};

TEST(SplitUninstallCommand, SplitsOrRefusesWithItsReasonWord) {
    // An unquoted executable runs until a known suffix followed by white space or the end, so
    // "C:\a.cmd b.exe" stops at .cmd while ".exe.old\" inside a path doesn't end it; an em space
    // ends it like a space, a trailing line break is trimmed, but one inside the text is refused.
    const SplitCase cases[] = {
        {"\"C:\\Program Files\\App\\uninst.exe\" /S", "C:\\Program Files\\App\\uninst.exe", "/S", {}},
        {"C:\\Program Files\\App\\uninst.exe /S", "C:\\Program Files\\App\\uninst.exe", "/S", {}},
        {"\"C:\\a b\\x\"", "C:\\a b\\x", "", {}},
        {"  C:\\a.exe  \r\n", "C:\\a.exe", "", {}},
        {"C:\\a.cmd b.exe", "C:\\a.cmd", "b.exe", {}},
        {"C:\\Tools\\setup.exe.old\\run.cmd x", "C:\\Tools\\setup.exe.old\\run.cmd", "x", {}},
        {"C:\\APP\\UNINST.EXE", "C:\\APP\\UNINST.EXE", "", {}},
        {"C:\\a.exe\targ\tmore", "C:\\a.exe", "arg\tmore", {}},
        {"C:\\a.exe\xE2\x80\x83/S", "C:\\a.exe", "/S", {}},  // an em space ends the executable
        {"\"C:\\a.exe\" say \"hi\"", "C:\\a.exe", "say \"hi\"", {}},
        {" \t\r\n", "", "", "empty_command"},
        {"C:\\a.exe x\ny", "", "", "control_character"},
        {"\"\" /S", "", "", "empty_executable"},
        {"\"C:\\a.exe /S", "", "", "unclosed_quote"},
        {"\"C:\\x\"/y", "", "", "invalid_argument_boundary"},
        {"C:\\tool.com /S", "", "", "missing_executable_suffix"},
        {"C:\\a.exe:stream", "", "", "missing_executable_suffix"},
        {"C:\\a\"b\\u.exe", "", "", "unexpected_quote"},
    };
    for (const SplitCase& c : cases) {
        const auto split = split_uninstall_command(c.command);
        if (c.executable.empty()) {
            // A split that succeeds is turned into the word "split", so it fails the comparison
            // with a readable value.
            EXPECT_EQ(split ? std::string_view("split") : split.error(), c.reason) << c.command;
        } else if (!split) {
            ADD_FAILURE() << c.command << ": " << split.error();
        } else {
            EXPECT_EQ(*split, (UninstallCommandLine{c.executable, c.arguments})) << c.command;
        }
    }
}

TEST(SplitUninstallCommand, LengthLimitCountsTheTrimmedTextFirst) {
    // "C:\a.exe " is 9 bytes, so the run of x brings the trimmed text to exactly the limit, and
    // the three spaces on each side don't count.
    const std::string at_limit = "C:\\a.exe " + std::string(kUninstallCommandLimit - 9, 'x');
    ASSERT_EQ(at_limit.size(), kUninstallCommandLimit);
    EXPECT_TRUE(split_uninstall_command("   " + at_limit + "   ").has_value());
    // One byte more fails on length, even with a line break and no suffix.
    const std::string over = "\"" + std::string(kUninstallCommandLimit - 1, '\n') + "x";
    const auto split = split_uninstall_command(over);
    ASSERT_FALSE(split.has_value());
    EXPECT_EQ(split.error(), "command_too_long");
}

TEST(SplitUninstallCommand, NulIsNotWhiteSpace) {
    // The lengths are passed so the NUL bytes stay inside the strings; a trailing NUL is refused
    // rather than trimmed.
    for (const std::string& command : {std::string("C:\\a.exe \0x", 11), std::string("C:\\a.exe\0", 9)}) {
        const auto split = split_uninstall_command(command);
        ASSERT_FALSE(split.has_value());
        EXPECT_EQ(split.error(), "control_character");
    }
}

TEST(ExpandPercentVariables, LeftToRightWithoutRescanning) {
    const std::map<std::string, std::string> variables = {
        {"SYSTEMROOT", "C:\\Windows"}, {"A", "1"}, {"B", "2"}, {"LOOP", "%A%"}, {"EMPTY", ""}};
    // The lookup upper-cases the name before searching, so %systemroot% finds SYSTEMROOT.
    const EnvironmentLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
        std::string upper(name);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const auto it = variables.find(upper);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    };
    // Expansion goes left to right and never rescans a value, so %LOOP% yields the literal %A%. An
    // unknown name stays as written and its closing percent isn't reused, so %UNSET%A% stays
    // whole. %% and a lone percent stay, and an empty value removes the reference.
    const std::pair<std::string, std::string> cases[] = {
        {"%SystemRoot%\\System32\\x.exe", "C:\\Windows\\System32\\x.exe"},
        {"%systemroot%", "C:\\Windows"},
        {"%A%%B%", "12"},
        {"%LOOP%", "%A%"},
        {"%UNSET%\\x", "%UNSET%\\x"},
        {"%%", "%%"},
        {"100%", "100%"},
        {"C:\\100%\\u.exe", "C:\\100%\\u.exe"},
        {"%UNSET%A%", "%UNSET%A%"},
        {"x%EMPTY%y", "xy"},
        {"", ""},
    };
    for (const auto& [text, expanded] : cases) EXPECT_EQ(expand_percent_variables(text, lookup), expanded) << text;
}

}  // namespace
}  // namespace sorrelbay::platform::native_uninstall
