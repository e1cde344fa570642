/*
 * Drives check_rundll32_uninstaller with a host path, an argument string and probes from a fake
 * machine, and compares either the accepted Rundll32Uninstaller or the whole UninstallRejection.
 * machine() adds a plain DLL, a DLL under a path with a space, an .ocx file, a directory and a
 * link named like DLLs, plus a rundll32.exe outside System32 and a link to the System32 one.
 * Accepted cases check the rebuilt command, which quotes the library and trims outer white space.
 * Refused cases check reason, detail word, target kind and optional code, and the last test shows
 * the host is judged before any argument.
 */
#include "platform/native_uninstall/rundll32_uninstaller.hpp"

#include <gtest/gtest.h>

#include "fake_uninstall_system.hpp"

namespace sorrelbay::platform::native_uninstall {
namespace {

using Reason = UninstallRejectionReason;

// The System32 host, which the fake machine's constructor already provides.
constexpr std::string_view kHost = "C:\\Windows\\System32\\rundll32.exe";

// One input that must be accepted: the host and raw arguments passed in, and the command text
// expected back.
struct Accepted {
    std::string host;
    std::string arguments;
    std::string command;
};

// One input that must be refused, with the rejection it must produce, compared field for field.
struct Refused {
    std::string host;
    std::string arguments;
    UninstallRejection rejection;
};

// Arguments are reordered into UninstallRejection's brace order, code first, then detail, target
// kind and reason; the code stays empty unless a probe reported one, as with 2 for the missing DLL
// below.
UninstallRejection refusal(Reason reason, std::string_view detail, std::string_view kind,
                           std::optional<std::uint32_t> code = std::nullopt) {
    return UninstallRejection{code, detail, kind, reason};
}

// The folder.dll directory and the linked.dll link exist so the refusal cases can reach the
// metadata check with something other than a regular file.
testing::FakeUninstallSystem machine() {
    testing::FakeUninstallSystem system;
    system.add_file("C:\\Program Files\\App\\un.dll");
    system.add_file("C:\\p\\x.dll");
    system.add_file("C:\\p\\control.ocx");
    system.add_directory("C:\\p\\folder.dll");
    system.add_link("C:\\p\\linked.dll", "C:\\p\\x.dll");
    system.add_file("C:\\Windows\\rundll32.exe");
    system.add_link("C:\\Users\\ana\\rundll32.exe", "C:\\Windows\\System32\\rundll32.exe");
    return system;
}

TEST(Rundll32Uninstaller, AcceptsTheNarrowForm) {
    const std::string host(kHost);
    // The library path is always rebuilt in quotes, and the entry point with whatever follows it
    // is kept byte for byte, e.g. "  C:\p\x.dll,_Remove@4 /q  & x " gives "C:\p\x.dll" quoted,
    // then ",_Remove@4 /q  & x": outer spaces go, the inner double space and ampersand stay; a
    // single dot and a doubled backslash pass, and the host is accepted in any slash direction or
    // case.
    const Accepted cases[] = {
        {host, "\"C:\\p\\x.dll\",Remove", "\"C:\\p\\x.dll\",Remove"},
        {"C:\\Windows\\SysWOW64\\rundll32.exe", "\"C:\\p\\x.dll\",Remove", "\"C:\\p\\x.dll\",Remove"},
        {"c:/windows/SYSTEM32/RunDll32.exe", "C:\\p\\x.dll,Remove", "\"C:\\p\\x.dll\",Remove"},
        {host, "C:\\Program Files\\App\\un.dll,Remove", "\"C:\\Program Files\\App\\un.dll\",Remove"},
        {host, "C:\\p\\x.dll,Uninstall_1", "\"C:\\p\\x.dll\",Uninstall_1"},
        {host, "  C:\\p\\x.dll,_Remove@4 /q  & x ", "\"C:\\p\\x.dll\",_Remove@4 /q  & x"},
        {host, "C:\\p\\x.dll,Do$It?", "\"C:\\p\\x.dll\",Do$It?"},
        {host, "C:\\p\\.\\\\x.dll,Remove", "\"C:\\p\\.\\\\x.dll\",Remove"},
    };
    // The probes are taken once and reused by every case, which all run against the same machine.
    testing::FakeUninstallSystem system = machine();
    const UninstallProbes probes = system.probes();
    for (const Accepted& c : cases) {
        const auto result = check_rundll32_uninstaller(c.host, c.arguments, probes);
        if (!result) {
            // A wrongly refused case reports its detail word and the loop goes on, so one failure
            // doesn't hide the rest.
            ADD_FAILURE() << c.arguments << ": " << result.error().detail;
            continue;
        }
        // The host comes back in the spelling it was given, not a canonical one, so the expected
        // value reuses c.host.
        EXPECT_EQ(*result, (Rundll32Uninstaller{c.host, c.command}));
    }
}

TEST(Rundll32Uninstaller, RefusesEveryOtherForm) {
    const std::string host(kHost);
    // Ordered by the stage that refuses: host, then syntax (separator, quote, library token, entry
    // point), environment, path shape, and the file itself. An entry point starting with a digit
    // or space, or holding a hyphen, is refused; any percent sign in the library, even 100%.dll,
    // counts as unresolved environment; ".." is refused even after expansion; an existing .ocx
    // fails on extension; only the missing DLL carries a code.
    const Refused cases[] = {
        {"C:\\Windows\\rundll32.exe", "C:\\p\\x.dll,Remove",
         refusal(Reason::UnsupportedCommandHost, "untrusted_rundll32_host", "exe")},
        // A link to the genuine host is not the genuine host; the arguments are never looked at.
        {"C:\\Users\\ana\\rundll32.exe", "garbage",
         refusal(Reason::UnsupportedCommandHost, "untrusted_rundll32_host", "exe")},
        {host, "\"C:\\p\\x.dll\" ,Remove", refusal(Reason::InvalidCommand, "dll_missing_entry_separator", "dll")},
        {host, "\"C:\\p\\x.dll\"", refusal(Reason::InvalidCommand, "dll_missing_entry_separator", "dll")},
        {host, "\"C:\\p\\x.dll,Remove", refusal(Reason::InvalidCommand, "dll_unclosed_quote", "dll")},
        {host, "\"\",Remove", refusal(Reason::InvalidCommand, "dll_invalid_library_token", "dll")},
        {host, ",Remove", refusal(Reason::InvalidCommand, "dll_invalid_library_token", "dll")},
        {host, "C:\\p\\x\".dll,Remove", refusal(Reason::InvalidCommand, "dll_invalid_library_token", "dll")},
        {host, "C:\\p\\x.dll Remove", refusal(Reason::InvalidCommand, "dll_missing_entry_separator", "dll")},
        {host, "C:\\p\\x.dll,1Remove", refusal(Reason::InvalidCommand, "dll_invalid_entry_point", "dll")},
        {host, "C:\\p\\x.dll,Remove-All", refusal(Reason::InvalidCommand, "dll_invalid_entry_point", "dll")},
        {host, "C:\\p\\x.dll,", refusal(Reason::InvalidCommand, "dll_invalid_entry_point", "dll")},
        {host, "C:\\p\\x.dll, Remove", refusal(Reason::InvalidCommand, "dll_invalid_entry_point", "dll")},
        {host, "%UNSET%\\x.dll,Remove", refusal(Reason::UnresolvedEnvironment, "dll_environment", "dll")},
        {host, "C:\\p\\100%.dll,Remove", refusal(Reason::UnresolvedEnvironment, "dll_environment", "dll")},
        {host, "p\\x.dll,Remove", refusal(Reason::InvalidExecutable, "invalid_dll_path", "dll")},
        {host, "C:x.dll,Remove", refusal(Reason::InvalidExecutable, "invalid_dll_path", "dll")},
        {host, "\\\\server\\share\\x.dll,Remove", refusal(Reason::InvalidExecutable, "invalid_dll_path", "dll")},
        {host, "\\\\?\\C:\\p\\x.dll,Remove", refusal(Reason::InvalidExecutable, "invalid_dll_path", "dll")},
        {host, "C:\\p\\..\\p\\x.dll,Remove", refusal(Reason::InvalidExecutable, "invalid_dll_path", "dll")},
        {host, "%SystemRoot%\\..\\p\\x.dll,Remove", refusal(Reason::InvalidExecutable, "invalid_dll_path", "dll")},
        {host, "C:\\p\\x.dll:ads.dll,Remove", refusal(Reason::InvalidExecutable, "invalid_dll_path", "dll")},
        {host, "C:\\p\\control.ocx,Remove", refusal(Reason::InvalidExecutable, "invalid_dll_path", "dll")},
        {host, "C:\\p\\missing.dll,Remove", refusal(Reason::ExecutableMissing, "dll_metadata", "dll", 2)},
        {host, "C:\\p\\folder.dll,Remove", refusal(Reason::InvalidExecutable, "target_not_regular_file", "dll")},
        {host, "C:\\p\\linked.dll,Remove", refusal(Reason::InvalidExecutable, "target_not_regular_file", "dll")},
    };
    testing::FakeUninstallSystem system = machine();
    const UninstallProbes probes = system.probes();
    for (const Refused& c : cases) {
        const auto result = check_rundll32_uninstaller(c.host, c.arguments, probes);
        if (result) {
            ADD_FAILURE() << c.host << " " << c.arguments << ": accepted";
            continue;
        }
        // The streamed detail shows which word came back when the whole rejection differs.
        EXPECT_EQ(result.error(), c.rejection) << c.arguments << ": " << result.error().detail;
    }
}

TEST(Rundll32Uninstaller, HostChecksComeBeforeTheArguments) {
    // Both machines here are default-built and have no C:\p files, so a rejection can only come
    // from the host stage.
    testing::FakeUninstallSystem system;
    // With the system directory query failing, the host can't be compared with System32, and the
    // query's code is carried into the rejection as ExecutableProbeFailed.
    system.system_directory_error = 8;
    const auto no_directory = check_rundll32_uninstaller(kHost, "C:\\p\\x.dll,Remove", system.probes());
    ASSERT_FALSE(no_directory.has_value());
    EXPECT_EQ(no_directory.error(),
              (UninstallRejection{8, "system_directory_query", "exe", Reason::ExecutableProbeFailed}));

    testing::FakeUninstallSystem denied;
    // Reading the genuine host itself fails with code 5.
    denied.add_failure(std::string(kHost), 5);
    // The lone comma would be refused as bad syntax, so getting host_metadata instead shows the
    // host is read before the arguments are parsed.
    const auto host_denied = check_rundll32_uninstaller(kHost, ",", denied.probes());
    ASSERT_FALSE(host_denied.has_value());
    EXPECT_EQ(host_denied.error(), (UninstallRejection{5, "host_metadata", "exe", Reason::ExecutableAccessDenied}));
}

}  // namespace
}  // namespace sorrelbay::platform::native_uninstall
