// The uninstall classification with the system's own probes, on files in the test sandbox: the
// Windows calls behind the metadata, canonical-path and system-directory reads.

#include "platform/windows/native_uninstall.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "base/utf.hpp"
#include "platform/facade_paths.hpp"
#include "platform/windows/wide_text.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::platform::native_uninstall {
namespace {

namespace fs = std::filesystem;
using Reason = UninstallRejectionReason;

// Builds the command text from sandbox paths with the lossy UTF-16 to UTF-8 conversion, so that
// expected strings match what the classifier is given.
std::string text_of(const fs::path& path) { return util::utf16_to_utf8_lossy(win::path_units(path)); }

TEST(NativeUninstallWindows, SystemDirectoryAndWindowsPowerShell) {
    const auto system_directory = query_system_directory();
    ASSERT_TRUE(system_directory.has_value());
    EXPECT_TRUE(fs::is_directory(*system_directory));

    const fs::path powershell = *system_directory / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
    const auto resolved = resolve_windows_powershell();
    // Whether powershell.exe exists under the system directory decides whether resolution must
    // succeed. Where it is absent, the error must read "unsupported".
    EXPECT_EQ(resolved.has_value(), fs::is_regular_file(powershell));
    if (resolved) {
        EXPECT_EQ(*resolved, powershell);
    } else {
        EXPECT_EQ(native_uninstall_error_text(resolved.error()), "unsupported");
    }
}

// No App Execution Alias can be made here; an ordinary file, a folder or nothing in its place is
// not one, and an alias path on a share is never opened.
TEST(NativeUninstallWindows, OnlyAGenuineAliasLeadsToWinget) {
    const test::TempDir temp;
    const fs::path program_files = temp.path() / L"Program Files";
    const fs::path apps = temp.path() / L"WindowsApps";
    // folder.exe is a directory and winget.exe is an ordinary two-byte file. Neither is an alias,
    // so each of the four candidates in the loop below must be refused.
    fs::create_directories(apps / L"folder.exe");
    test::write_file(apps / L"winget.exe", "MZ");
    for (const fs::path& alias : {apps / L"winget.exe", apps / L"folder.exe", apps / L"missing.exe",
                                  fs::path(L"\\\\server\\share\\winget.exe")}) {
        EXPECT_FALSE(trusted_winget_behind_alias(alias, program_files).has_value()) << text_of(alias);
    }
}

TEST(NativeUninstallWindows, ClassifiesFilesThroughTheSystem) {
    const test::TempDir temp;
    const std::string dir = text_of(temp.path());
    test::write_file(temp.path() / L"uninst.exe", "MZ");
    test::write_file(temp.path() / L"remove.bat", "@echo off");
    test::write_file(temp.path() / L"x.dll", "MZ");
    // A directory with an executable's name gives the target_not_regular_file rejection, which
    // carries no error number.
    fs::create_directory(temp.path() / L"folder.exe");
    const std::string system_directory = text_of(*query_system_directory());
    const UninstallProbes probes = system_uninstall_probes();

    // The quoted path is split from its trailing argument. The expected path joins the sandbox
    // directory with a backslash, because the command was built that way.
    const auto program = classify_registered_uninstaller("\"" + dir + "\\uninst.exe\" /S", "App", true, probes);
    ASSERT_TRUE(program.has_value()) << program.error().detail;
    EXPECT_EQ(*program, (RegisteredUninstaller{RegisteredUninstallerKind::Executable,
                                               ExecutableUninstaller{dir + "\\uninst.exe", "/S"}}));
    const auto script = classify_registered_uninstaller("\"" + dir + "\\remove.bat\" /q", "App", false, probes);
    ASSERT_TRUE(script.has_value()) << script.error().detail;
    EXPECT_EQ(script->kind, RegisteredUninstallerKind::BatchScript);

    // rundll32 from the system directory, with a quoted DLL and a ",Remove" entry point, is
    // classified as Rundll32 once the DLL exists.
    const auto rundll32 = classify_registered_uninstaller(
        system_directory + "\\rundll32.exe \"" + dir + "\\x.dll\",Remove", "App", true, probes);
    ASSERT_TRUE(rundll32.has_value()) << rundll32.error().detail;
    EXPECT_EQ(rundll32->kind, RegisteredUninstallerKind::Rundll32);

    // Each row gives the error number, the step that refused, the target kind and the reason. The
    // missing file and the missing directory chain yield different numbers (2 and 3). Rows refused
    // before any read carry no number.
    const std::pair<std::string, UninstallRejection> refused[] = {
        {"\"" + dir + "\\missing.exe\"", {2, "metadata", "exe", Reason::ExecutableMissing}},
        {"\"" + dir + "\\no\\such\\u.exe\"", {3, "metadata", "exe", Reason::ExecutableMissing}},
        {"\"" + dir + "\\folder.exe\"", {std::nullopt, "target_not_regular_file", "exe", Reason::InvalidExecutable}},
        {system_directory + "\\rundll32.exe \"" + dir + "\\gone.dll\",Remove",
         {2, "dll_metadata", "dll", Reason::ExecutableMissing}},
        {system_directory + "\\cmd.exe /c x", {std::nullopt, "host_cmd", "exe", Reason::UnsupportedCommandHost}},
    };
    for (const auto& [command, rejection] : refused) {
        const auto result = classify_registered_uninstaller(command, "App", true, probes);
        ASSERT_FALSE(result.has_value()) << command;
        EXPECT_EQ(result.error(), rejection) << command << ": " << result.error().detail;
    }

    // pin_registered_uninstaller takes no probes. For this executable command it gives kind 0 and
    // a 64-character digest.
    const auto pin = pin_registered_uninstaller("\"" + dir + "\\uninst.exe\" /S", "App", true);
    ASSERT_TRUE(pin.has_value());
    EXPECT_EQ(pin->kind, 0);
    EXPECT_EQ(pin->digest.size(), 64u);
}

// The profile is the sandbox here, so the script lives in the test's own directory.
TEST(NativeUninstallWindows, RecognisesAUserScriptThroughTheSystem) {
    const test::TempDir temp;
    const std::string dir = text_of(temp.path());
    fs::create_directory(temp.path() / L"App");
    test::write_file(temp.path() / L"App" / L"uninstall.ps1", "exit 0");
    test::write_file(temp.path() / L"App" / L"module.psm1", "");
    UninstallProbes probes = system_uninstall_probes();
    // The profile folder is pointed at the sandbox, so a script there counts as the user's.
    probes.profile_folder = [&] { return std::optional<std::string>(dir); };

    // -NoProfile comes before -File, and the text after the quoted script path becomes the only
    // argument.
    const std::string command = "powershell.exe -NoProfile -File \"" + dir + "\\App\\uninstall.ps1\" /quiet";
    const auto script = recognize_user_powershell_script(command, probes);
    ASSERT_TRUE(script.has_value());
    // The paths are compared for equivalence rather than as text, because the returned script path
    // may be in a different but equivalent form.
    EXPECT_TRUE(platform_paths_equivalent(win::path_from_units(util::utf8_to_utf16_lossy(script->script)),
                                          temp.path() / L"App" / L"uninstall.ps1"))
        << script->script;
    EXPECT_EQ(script->arguments, (std::vector<std::string>{"/quiet"}));
    // A .psm1 module is refused even though it exists. A .ps1 that does not exist is refused too.
    EXPECT_FALSE(recognize_user_powershell_script("powershell -File \"" + dir + "\\App\\module.psm1\"", probes));
    EXPECT_FALSE(recognize_user_powershell_script("powershell -File \"" + dir + "\\App\\gone.ps1\"", probes));
}

}  // namespace
}  // namespace sorrelbay::platform::native_uninstall
