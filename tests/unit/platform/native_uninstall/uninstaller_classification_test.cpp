// Real-world and hostile uninstall strings through the whole classification, on a fake machine.

#include "platform/native_uninstall/uninstaller_classification.hpp"

#include <gtest/gtest.h>

#include "fake_uninstall_system.hpp"

namespace sorrelbay::platform::native_uninstall {
namespace {

using Reason = UninstallRejectionReason;
using Kind = RegisteredUninstallerKind;
using Expected = std::variant<RegisteredUninstaller, UninstallRejection>;

// The user script; an accepted script comes back with a long-path prefix added, as script() builds
// it.
constexpr std::string_view kScript = "C:\\Users\\ana\\AppData\\Local\\App\\uninstall.ps1";
// Windows PowerShell inside System32, which the fake machine's constructor provides.
constexpr std::string_view kPowerShell = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";

// Executable and batch results share ExecutableUninstaller and differ only in Kind, so the Kind is
// part of what each case checks.
Expected executable(std::string path, std::string arguments = {}) {
    return RegisteredUninstaller{Kind::Executable, ExecutableUninstaller{std::move(path), std::move(arguments)}};
}
Expected batch(std::string path, std::string arguments = {}) {
    return RegisteredUninstaller{Kind::BatchScript, ExecutableUninstaller{std::move(path), std::move(arguments)}};
}
Expected rundll32(std::string host, std::string command) {
    return RegisteredUninstaller{Kind::Rundll32, Rundll32Uninstaller{std::move(host), std::move(command)}};
}
Expected script(std::vector<std::string> arguments) {
    return RegisteredUninstaller{Kind::UserPowerShellScript,
                                 UserPowerShellScript{"\\\\?\\" + std::string(kScript), std::move(arguments)}};
}
Expected winget(std::string code) {
    return RegisteredUninstaller{Kind::WingetProduct, WingetProductUninstaller{std::move(code)}};
}
// Same argument order as the rundll32 test, rearranged into code, detail, target kind, reason.
Expected refused(Reason reason, std::string_view detail, std::string_view kind,
                 std::optional<std::uint32_t> code = std::nullopt) {
    return UninstallRejection{code, detail, kind, reason};
}

testing::FakeUninstallSystem machine() {
    testing::FakeUninstallSystem system;
    // A powershell.exe under AppData exists so its refusal below shows that location, not absence,
    // is the reason.
    for (const char* file : {
             "C:\\Windows\\System32\\MsiExec.exe",
             "C:\\Windows\\System32\\setup.vbs",
             "C:\\Program Files\\App\\uninst.exe",
             "C:\\Program Files\\App\\remove.bat",
             "C:\\Program Files\\App\\un.dll",
             "C:\\Tools\\cleanup.CMD",
             "C:\\Setup\\package.msi",
             "C:\\100%\\u.exe",
             "C:\\Users\\ana\\rundll32.exe",
             "C:\\Users\\ana\\AppData\\Local\\App\\uninstall.ps1",
             "C:\\Users\\ana\\AppData\\Local\\Bad\\powershell.exe",
         }) {
        system.add_file(file);
    }
    system.add_directory("C:\\Program Files\\App\\folder.exe");
    // The network file exists only as the target of remote.exe's link; naming such a path directly
    // is refused before any lookup.
    system.add_file("\\\\server\\share\\evil.exe");
    system.add_link("C:\\Users\\ana\\links\\app.exe", "C:\\Program Files\\App\\uninst.exe");
    system.add_link("C:\\Users\\ana\\links\\remote.exe", "\\\\server\\share\\evil.exe");
    system.add_link("C:\\Users\\ana\\links\\folder.exe", "C:\\Program Files\\App\\folder.exe");
    // Reading this path fails with code 5, which a case below expects to see carried through as
    // ExecutableAccessDenied.
    system.add_failure("C:\\Program Files\\Locked\\uninst.exe", 5);
    return system;
}

// Defaults describe a machine-wide entry under key App without winget; key is what a winget
// product code must match, and winget_installed sets the fake's winget flag.
struct Case {
    std::string command;
    Expected expected;
    bool machine_scope = true;
    std::string key = "App";
    bool winget_installed = false;
};

TEST(UninstallerClassification, RealWorldAndHostileCommands) {
    // Names the host without a folder; the cases accept it only for a per-user entry and refuse it
    // as relative for a machine entry.
    const std::string ps_file =
        "powershell.exe -ExecutionPolicy Bypass -NoProfile -File \"" + std::string(kScript) + "\"";
    const std::string ps_host = "\"" + std::string(kPowerShell) + "\"";
    // Per-user entries accept PowerShell by -File or by -Command with & 'script', keeping only the
    // script's own arguments, while a machine entry is refused. A winget code matches the key
    // without regard to case and keeps the command's spelling; a mismatch is refused whether or
    // not winget exists, and with --silent the text is split as an executable with no suffix. Host
    // names like MSHTA and pwsh are refused before the file is read, and refusals decided on raw
    // text give target kind unknown.
    const Case cases[] = {
        // Windows Installer products name msiexec without a folder.
        {"MsiExec.exe /X{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", refused(Reason::RelativeExecutable, "none", "unknown")},
        {"C:\\Windows\\System32\\MsiExec.exe /X{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}",
         executable("C:\\Windows\\System32\\MsiExec.exe", "/X{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}")},
        {"\"C:\\Program Files\\App\\uninst.exe\" /S", executable("C:\\Program Files\\App\\uninst.exe", "/S")},
        {"C:\\Program Files\\App\\uninst.exe /S /LOG=\"x y\"",
         executable("C:\\Program Files\\App\\uninst.exe", "/S /LOG=\"x y\"")},
        {"%ProgramFiles%\\App\\uninst.exe", executable("C:\\Program Files\\App\\uninst.exe")},
        {"C:\\100%\\u.exe", executable("C:\\100%\\u.exe")},
        // Arguments of a program are passed to it directly, never through a shell.
        {"\"C:\\Program Files\\App\\uninst.exe\" /S & calc",
         executable("C:\\Program Files\\App\\uninst.exe", "/S & calc")},
        {"C:\\Program Files\\App\\remove.bat /quiet", batch("C:\\Program Files\\App\\remove.bat", "/quiet")},
        {"\"C:\\Tools\\cleanup.CMD\"", batch("C:\\Tools\\cleanup.CMD")},
        {"C:\\Windows\\System32\\rundll32.exe \"C:\\Program Files\\App\\un.dll\",Uninstall_1 /q",
         rundll32("C:\\Windows\\System32\\rundll32.exe", "\"C:\\Program Files\\App\\un.dll\",Uninstall_1 /q")},
        {"%SystemRoot%\\SysWOW64\\RUNDLL32.EXE C:\\Program Files\\App\\un.dll,_Remove@4",
         rundll32("C:\\Windows\\SysWOW64\\RUNDLL32.EXE", "\"C:\\Program Files\\App\\un.dll\",_Remove@4")},
        {ps_file + " -Force /quiet", script({"-Force", "/quiet"}), false},
        {ps_host + " -NoLogo -Command \"& '" + std::string(kScript) + "' x\"", script({"x"}), false},
        {"winget uninstall --product-code Vendor.App", winget("Vendor.App"), true, "vendor.app", true},
        {"WINGET.EXE  Uninstall\t--Product-Code vendor.app", winget("vendor.app"), true, "Vendor.App", true},
        {"winget uninstall --product-code Vendor.App", refused(Reason::UnsupportedCommandHost,
                                                               "trusted_winget_unavailable", "exe"), true, "Vendor.App"},
        {"winget uninstall --product-code Other.App", refused(Reason::UnsupportedCommandHost,
                                                              "winget_product_mismatch", "exe"), true, "Vendor.App"},
        {"winget uninstall --product-code Vendor.App --silent",
         refused(Reason::InvalidCommand, "missing_executable_suffix", "unknown"), true, "Vendor.App", true},
        {"C:\\Tools\\winget.exe uninstall --product-code App", refused(Reason::ExecutableMissing, "metadata", "exe", 2)},
        {"", refused(Reason::CommandMissing, "none", "unknown")},
        {"uninst.exe /S", refused(Reason::RelativeExecutable, "none", "unknown")},
        {"C:uninst.exe", refused(Reason::RelativeExecutable, "none", "unknown")},
        {"\"C:\\x\"/y", refused(Reason::InvalidCommand, "invalid_argument_boundary", "unknown")},
        {"%UNSET%\\u.exe", refused(Reason::UnresolvedEnvironment, "none", "unknown")},
        {"C:\\Windows\\System32\\cmd.exe /c del C:\\x", refused(Reason::UnsupportedCommandHost, "host_cmd", "exe")},
        {"C:\\Tools\\MSHTA.EXE x", refused(Reason::UnsupportedCommandHost, "host_mshta", "exe")},
        {"\"C:\\Windows\\System32\\setup.vbs\"",
         refused(Reason::InvalidExecutable, "unsupported_target_extension", "vbs")},
        {"\"C:\\Setup\\package.msi\"", refused(Reason::InvalidExecutable, "unsupported_target_extension", "msi")},
        {"\"C:\\Setup\\..\"", refused(Reason::UnsupportedCommandHost, "missing_host_name", "none")},
        {"\"C:\\Setup\\tool.\"", refused(Reason::InvalidExecutable, "unsupported_target_extension", "other")},
        {"C:\\Program Files\\App\\missing.exe", refused(Reason::ExecutableMissing, "metadata", "exe", 2)},
        {"C:\\Program Files\\Locked\\uninst.exe", refused(Reason::ExecutableAccessDenied, "metadata", "exe", 5)},
        {"C:\\Program Files\\App\\folder.exe", refused(Reason::InvalidExecutable, "target_not_regular_file", "exe")},
        // Links: followed to a local file; a link to a directory or off the local drives is refused.
        {"C:\\Users\\ana\\links\\app.exe /S", executable("C:\\Users\\ana\\links\\app.exe", "/S")},
        {"C:\\Users\\ana\\links\\folder.exe", refused(Reason::InvalidExecutable, "target_not_regular_file", "exe")},
        {"C:\\Users\\ana\\links\\remote.exe", refused(Reason::InvalidExecutable, "non_local_path", "exe")},
        // Network and device paths are refused before any file-system call.
        {"\\\\server\\share\\uninst.exe /S", refused(Reason::InvalidExecutable, "non_local_path", "exe")},
        {"\"\\\\?\\UNC\\server\\share\\uninst.exe\"", refused(Reason::InvalidExecutable, "non_local_path", "exe")},
        {"//server/share/remove.bat", refused(Reason::InvalidExecutable, "non_local_path", "bat")},
        {"\\\\.\\pipe\\x.exe", refused(Reason::InvalidExecutable, "non_local_path", "exe")},
        {"\\\\server\\share\\rundll32.exe C:\\Program Files\\App\\un.dll,Remove",
         refused(Reason::InvalidExecutable, "non_local_path", "exe")},
        // cmd.exe runs a batch script and interprets its arguments.
        {"C:\\Program Files\\App\\remove.bat & calc",
         refused(Reason::InvalidCommand, "batch_argument_metacharacter", "bat")},
        {"\"C:\\Tools\\cleanup.CMD\" /x | more", refused(Reason::InvalidCommand, "batch_argument_metacharacter", "cmd")},
        {"\"C:\\Tools\\cleanup.CMD\" %PATH%", refused(Reason::InvalidCommand, "batch_argument_metacharacter", "cmd")},
        {"\"C:\\Tools\\cleanup.CMD\" ^&calc", refused(Reason::InvalidCommand, "batch_argument_metacharacter", "cmd")},
        {"\"C:\\Tools\\cleanup.CMD\" \"a&b\"", refused(Reason::InvalidCommand, "batch_argument_metacharacter", "cmd")},
        // rundll32 copies, PowerShell elsewhere, PowerShell for the machine.
        {"C:\\Users\\ana\\rundll32.exe C:\\Program Files\\App\\un.dll,Remove",
         refused(Reason::UnsupportedCommandHost, "untrusted_rundll32_host", "exe")},
        {"\"C:\\Users\\ana\\AppData\\Local\\Bad\\powershell.exe\" -File \"" + std::string(kScript) + "\"",
         refused(Reason::UnsupportedCommandHost, "host_powershell", "exe"), false},
        {ps_host + " -File \"" + std::string(kScript) + "\"",
         refused(Reason::UnsupportedCommandHost, "host_powershell", "exe"), true},
        {ps_file, refused(Reason::RelativeExecutable, "none", "unknown"), true},
        {ps_host + " -Command '& \"" + std::string(kScript) + "\"'",
         refused(Reason::UnsupportedCommandHost, "host_powershell", "exe"), false},
        {"C:\\Tools\\pwsh.exe -File x.ps1", refused(Reason::UnsupportedCommandHost, "host_pwsh", "exe"), false},
    };
    for (const Case& c : cases) {
        // A fresh machine per case, since the fake records every touched path and the winget flag
        // is set per case.
        testing::FakeUninstallSystem system = machine();
        system.winget = c.winget_installed;
        const auto result = classify_registered_uninstaller(c.command, c.key, c.machine_scope, system.probes());
        // Accepted and refused expectations are told apart by which member of the variant is
        // active.
        if (const auto* accepted = std::get_if<RegisteredUninstaller>(&c.expected)) {
            if (!result) {
                ADD_FAILURE() << c.command << ": " << uninstall_rejection_reason_name(result.error().reason) << " "
                              << result.error().detail;
                continue;
            }
            EXPECT_EQ(*result, *accepted) << c.command;
        } else if (result) {
            ADD_FAILURE() << c.command << ": accepted as " << registered_uninstaller_kind_name(result->kind);
        } else {
            // Whole-rejection equality, so code, detail, target kind and reason must all agree.
            EXPECT_EQ(result.error(), std::get<UninstallRejection>(c.expected))
                << c.command << ": " << uninstall_rejection_reason_name(result.error().reason) << " "
                << result.error().detail << " " << result.error().target_kind;
        }
    }
}

TEST(UninstallerClassification, NetworkAndDevicePathsNeverReachTheFileSystem) {
    // Covers UNC, a short-named share folder, the long-path UNC and GLOBALROOT device forms, a
    // rundll32 host on a share, and a PowerShell script given by share path.
    const std::string commands[] = {
        "\\\\server\\share\\uninst.exe /S",
        "\\\\server\\PROGRA~1\\uninst.exe",
        "\"\\\\?\\UNC\\server\\share\\uninst.exe\"",
        "\\\\server\\share\\rundll32.exe \\\\server\\share\\x.dll,Remove",
        "\\\\?\\GLOBALROOT\\Device\\Mup\\server\\share\\u.exe",
        "powershell -File \\\\server\\share\\u.ps1",
    };
    for (const std::string& command : commands) {
        testing::FakeUninstallSystem system = machine();
        for (const bool machine_scope : {true, false}) {
            // Each command is classified under both scopes on the same machine, so the check below
            // covers both.
            EXPECT_FALSE(classify_registered_uninstaller(command, "App", machine_scope, system.probes()).has_value());
        }
        // No metadata, canonical-path or short-name probe may have seen any path; gtest builds the
        // message only on failure, so front() is called only on a non-empty list.
        EXPECT_TRUE(system.touched().empty()) << command << " touched " << system.touched().front();
    }
}

TEST(UninstallerClassification, WingetMismatchIsDecidedBeforeWingetIsLookedFor) {
    testing::FakeUninstallSystem system;
    bool asked = false;
    UninstallProbes probes = system.probes();
    // The availability probe is replaced by one that records being asked.
    probes.trusted_winget_available = [&] {
        asked = true;
        return true;
    };
    // Code A against key B must be refused as a mismatch without the probe running.
    const auto result = classify_registered_uninstaller("winget uninstall --product-code A", "B", true, probes);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().detail, "winget_product_mismatch");
    EXPECT_FALSE(asked);
}

TEST(TargetExtension, WordsByExtension) {
    // The word comes from the last dot of the final component, without regard to case: a known
    // extension gives its lower-case word, an unknown one or a bare trailing dot gives other, and
    // no extension, a leading-dot name, a root or ".." give none; a dot in a folder name, as in
    // a.exe\b, doesn't count.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"C:\\a\\u.EXE", "exe"}, {"C:\\a\\u.bat", "bat"},    {"C:\\a\\u.Cmd", "cmd"},  {"C:\\a\\u.ps1", "ps1"},
        {"C:\\a\\u.vbs", "vbs"}, {"C:\\a\\u.dll", "dll"},    {"C:\\a\\u.msi", "msi"},  {"C:\\a\\u.com", "other"},
        {"C:\\a\\u.", "other"},  {"C:\\a\\u", "none"},       {"C:\\a\\.profile", "none"}, {"C:\\", "none"},
        {"C:\\a\\..", "none"},   {"C:\\a.exe\\b", "none"},   {"C:\\a\\x.tar.exe", "exe"},
    };
    for (const auto& [path, word] : cases) EXPECT_EQ(classify_target_extension(path), word) << path;
}

}  // namespace
}  // namespace sorrelbay::platform::native_uninstall
