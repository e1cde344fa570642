/*
 * Unit tests pin down which uninstall command lines recognize_user_powershell_script accepts as a
 * Windows PowerShell run of a .ps1 script inside the user profile, and which script path and
 * trailing arguments it reports. Each case runs against a new FakeUninstallSystem from machine().
 * Its files, a directory with a script extension and two links let the recogniser's probes tell
 * real profile scripts from lookalikes. Further tests cover a double-quoted path in the command
 * form and network paths, which must be refused before any probe. The last test covers
 * split_powershell_arguments and are_safe_arguments.
 */
#include "platform/native_uninstall/user_powershell_script.hpp"

#include <gtest/gtest.h>

#include "fake_uninstall_system.hpp"

namespace sorrelbay::platform::native_uninstall {
namespace {

using Arguments = std::vector<std::string>;

// The one real profile script. Accepted cases name it directly, through %LOCALAPPDATA%, or through
// the in.ps1 link.
constexpr std::string_view kScript = "C:\\Users\\ana\\AppData\\Local\\App\\uninstall.ps1";
constexpr std::string_view kCanonicalScript = "\\\\?\\C:\\Users\\ana\\AppData\\Local\\App\\uninstall.ps1";
// Quoted in full, this host is accepted. The same path without .exe is refused.
constexpr std::string_view kTrustedHost = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";

// Each call builds a new fake system, so no case sees probes or files left by another.
testing::FakeUninstallSystem machine() {
    testing::FakeUninstallSystem system;
    system.add_file(std::string(kScript));
    system.add_file("C:\\Users\\ana\\AppData\\Local\\App\\module.psm1");
    // A .ps1 file outside the profile, which must be refused even though it exists.
    system.add_file("C:\\Windows\\Temp\\evil.ps1");
    // A powershell.exe inside the profile, so a host is judged by its location and not by its file
    // name.
    system.add_file("C:\\Users\\ana\\AppData\\Local\\Bad\\powershell.exe");
    // A directory with a .ps1 name, refused because it is not a file.
    system.add_directory("C:\\Users\\ana\\AppData\\Local\\App\\dir.ps1");
    // out lies in the profile but points to C:\Windows\Temp, so out\evil.ps1 looks like a profile
    // path yet resolves outside it and is refused.
    system.add_link("C:\\Users\\ana\\out", "C:\\Windows\\Temp");
    // in.ps1 resolves to kScript, so the link case is accepted and reports the canonical path.
    system.add_link("C:\\Users\\ana\\in.ps1", std::string(kScript));
    return system;
}

// Holds the expected outcome. arguments is compared only when the command is expected to be
// recognised.
struct Case {
    std::string command;
    bool recognised = false;
    Arguments arguments;
};

TEST(UserPowerShellScript, RecognisesTheFileAndCommandForms) {
    const std::string script(kScript);
    const std::string host = "\"" + std::string(kTrustedHost) + "\"";
    const Case cases[] = {
        {"powershell.exe -ExecutionPolicy Bypass -NoProfile -File " + script + " -Force /quiet", true,
         {"-Force", "/quiet"}},
        {"PowerShell -nologo -NonInteractive -file \"" + script + "\"", true, {}},
        {host + " -File '%LOCALAPPDATA%\\App\\uninstall.ps1' a=1", true, {"a=1"}},
        {"%SystemRoot%\\System32\\WindowsPowerShell\\v1.0\\powershell.exe -File " + script, true, {}},
        {"powershell -Command \"& '" + script + "' x\"", true, {"x"}},
        {"powershell -NoProfile -c \"&'" + script + "'\" -NonInteractive", true, {}},
        {"powershell -File C:\\Users\\ana\\in.ps1", true, {}},  // a link inside the profile
        // Switches: only the listed ones, each once, bypass right after -ExecutionPolicy.
        {"powershell -ExecutionPolicy Unrestricted -File " + script, false, {}},
        {"powershell -NoProfile -NoProfile -File " + script, false, {}},
        {"powershell -WindowStyle Hidden -File " + script, false, {}},
        {"powershell -ExecutionPolicy -File " + script, false, {}},
        {"powershell -File", false, {}},
        {"powershell -NoProfile -c \"&'" + script + "'\" -NoProfile", false, {}},
        // Arguments must be plain.
        {"powershell -File " + script + " \"a b\"", false, {}},
        {"powershell -File " + script + " $env:x", false, {}},
        {"powershell -File " + script + " \"unclosed", false, {}},
        {"powershell -File " + script + " ;", false, {}},
        {"powershell -File \"" + script + "\" '|'", false, {}},
        {"powershell -Command \"'" + script + "'\"", false, {}},  // no "&"
        // The host: pwsh, a path without .exe, and a powershell.exe elsewhere are not Windows PowerShell.
        {"pwsh.exe -File " + script, false, {}},
        {"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell -File " + script, false, {}},
        {"\"C:\\Users\\ana\\AppData\\Local\\Bad\\powershell.exe\" -File " + script, false, {}},
        {"\\\\server\\share\\powershell.exe -File " + script, false, {}},
        // The script: a .ps1 file inside the profile.
        {"powershell -File C:\\Windows\\Temp\\evil.ps1", false, {}},
        {"powershell -File C:\\Users\\ana\\out\\evil.ps1", false, {}},
        {"powershell -File C:\\Users\\ana\\AppData\\Local\\App\\module.psm1", false, {}},
        {"powershell -File C:\\Users\\ana\\AppData\\Local\\App\\missing.ps1", false, {}},
        {"powershell -File C:\\Users\\ana\\AppData\\Local\\App\\dir.ps1", false, {}},
        {"powershell -File uninstall.ps1", false, {}},
    };
    for (const Case& c : cases) {
        testing::FakeUninstallSystem system = machine();
        const auto recognised = recognize_user_powershell_script(c.command, system.probes());
        EXPECT_EQ(recognised.has_value(), c.recognised) << c.command;
        // Stops here when either side says no: the mismatch was already reported above, and an
        // empty optional is never dereferenced.
        if (!recognised || !c.recognised) continue;
        // The link and %LOCALAPPDATA% spellings also land on kCanonicalScript, so the reported
        // path is the resolved one.
        EXPECT_EQ(recognised->script, kCanonicalScript) << c.command;
        EXPECT_EQ(recognised->arguments, c.arguments) << c.command;
    }
}

// A double-quoted script path in the command form is an expandable string to PowerShell: a file
// named x$(...).ps1 would run the code in its name.
TEST(UserPowerShellScript, DoubleQuotedCommandFormIsNeverRecognised) {
    testing::FakeUninstallSystem system = machine();
    // The file is in the profile and ends in .ps1, so only the quoting can decide the outcome.
    const std::string evil = "C:\\Users\\ana\\x$(Start-Process calc).ps1";
    system.add_file(evil);
    // Both double-quoted forms are refused, including the harmless kScript, so refusal depends on
    // the quotes and not on the name's content.
    const std::string quoted[] = {
        "powershell -Command '& \"" + evil + "\"'",
        "powershell -Command '& \"" + std::string(kScript) + "\"'",
    };
    for (const std::string& command : quoted) {
        EXPECT_FALSE(recognize_user_powershell_script(command, system.probes()).has_value()) << command;
    }
    // The same path in single quotes is accepted, because a single-quoted PowerShell string does
    // not expand $(...).
    const std::string single_quoted = "powershell -Command \"& '" + evil + "'\"";
    EXPECT_TRUE(recognize_user_powershell_script(single_quoted, system.probes()).has_value());
}

// Network and device script paths are refused on their text: nothing is opened.
TEST(UserPowerShellScript, NetworkPathsAreNeverOpened) {
    const std::string commands[] = {
        "powershell -File \\\\server\\share\\u.ps1",
        "powershell -File \\\\?\\UNC\\server\\share\\u.ps1",
        "powershell -File \\\\.\\pipe\\u.ps1",
        "powershell -Command \"& '\\\\server\\share\\u.ps1'\"",
    };
    for (const std::string& command : commands) {
        testing::FakeUninstallSystem system = machine();
        // With the profile on the share, the inside-the-profile rule alone would admit these
        // paths, so refusal must come from the text check.
        system.profile = "\\\\server\\share";
        EXPECT_FALSE(recognize_user_powershell_script(command, system.probes()).has_value()) << command;
        // touched() lists the paths the fake was asked about. An empty list shows that no probe
        // ran.
        EXPECT_TRUE(system.touched().empty()) << command << " touched " << system.touched().front();
    }
}

TEST(SplitPowerShellArguments, QuotesJoinAndNothingEscapes) {
    // Whitespace runs separate arguments. Quoted and unquoted parts with no space between them
    // join into one argument. Empty quotes produce no argument. A backslash escapes nothing, so in
    // a\"b c" the quote opens a string and the result is a\b c.
    const std::pair<std::string, Arguments> cases[] = {
        {"a  b\tc", {"a", "b", "c"}},
        {"\"a b\" 'c \"d\"'", {"a b", "c \"d\""}},
        {"x\"y z\"w", {"xy zw"}},
        {"'' \"\" a", {"a"}},
        {"a\\\"b c\"", {"a\\b c"}},
        {"", {}},
    };
    for (const auto& [text, arguments] : cases) {
        const auto split = split_powershell_arguments(text);
        ASSERT_TRUE(split.has_value()) << text;
        EXPECT_EQ(*split, arguments) << text;
    }
    // An unclosed quote of either kind fails the whole split rather than yielding a partial list.
    EXPECT_FALSE(split_powershell_arguments("a 'b").has_value());
    EXPECT_FALSE(split_powershell_arguments("\"").has_value());

    EXPECT_TRUE(are_safe_arguments(Arguments{"-Force", "/quiet", "a=b", "C:\\x_y.z"}));
    EXPECT_TRUE(are_safe_arguments(Arguments{}));
    // An empty string, whitespace, $, ; and bytes above 0x7F each make the list unsafe.
    for (const std::string bad : {"", "a b", "$x", "a;b", "\xC3\xA9"}) {
        EXPECT_FALSE(are_safe_arguments(Arguments{bad})) << bad;
    }
}

}  // namespace
}  // namespace sorrelbay::platform::native_uninstall
