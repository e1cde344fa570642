// The Windows capture end to end: registrations written into the test prefix's registry, package
// sources in the sandbox (Scoop and Steam folders, scripted choco.exe and winget.exe), the real
// registry views, Windows Installer, PowerShell and reconciliation.

#include "platform/windows/application_inventory_windows.hpp"

#include <gtest/gtest.h>

#include "base/path_text.hpp"
#include "platform/facade_applications.hpp"
#include "support/fake_tools.hpp"
#include "support/log_capture.hpp"
#include "support/sandbox.hpp"
#include "unit/platform/windows/uninstall_test_keys.hpp"

namespace sorrelbay::platform::win {
namespace {

namespace fs = std::filesystem;
using testing::UninstallEntry;

// Returns the first record whose source_key equals the key, or nullptr when none does; the pointer
// stays valid only while the inventory is alive and unchanged.
const InstalledApplication* by_source_key(const PlatformApplicationInventory& inventory, std::string_view key) {
    for (const auto& application : inventory.applications) {
        if (application.source_key == key) return &application;
    }
    return nullptr;
}

// Same linear search as by_source_key, but on application_id, which is how the package-source
// records are found in these tests.
const InstalledApplication* by_id(const PlatformApplicationInventory& inventory, std::string_view id) {
    for (const auto& application : inventory.applications) {
        if (application.application_id == id) return &application;
    }
    return nullptr;
}

fs::path stand_in(const fs::path& path) {
    fs::create_directories(path.parent_path());
    fs::copy_file(test::fake_tool_program(), path, fs::copy_options::overwrite_existing);
    fs::path script = path;
    script += ".script";
    fs::create_directories(script);
    return script;
}

TEST(WindowsApplicationInventory, CapturesRegistrationsAndPackageSources) {
    // Held until the test ends, so it covers both the registry writes below and the capture that
    // reads them.
    const testing::UninstallKeysLock lock;
    const test::TempDir dir;
    // The process id keeps apart the key names of test processes that share the prefix; every key
    // below except the Windows Installer one starts with this tag.
    const std::wstring tag = L"SorrelbayCapture" + std::to_wstring(GetCurrentProcessId());
    const fs::path uninstaller = dir.path() / "Program" / "uninstall.exe";
    // The uninstall strings point at a file that really exists, and Beta is expected below to be
    // classified as kUninstallerNotRefused.
    stand_in(uninstaller);
    const std::wstring command = L"\"" + uninstaller.wstring() + L"\" /S";
    // A braced product code carrying the process id: id 1234 gives 1234 + 1000 = 2234, so the code
    // is {5A5A5A5A-0000-4000-8000-000000002234}. It names the Windows Installer registration and
    // is looked up below as that record's source key.
    const std::wstring product = L"{5A5A5A5A-0000-4000-8000-" + std::wstring(L"00000000") +
                                 std::to_wstring(GetCurrentProcessId() % 10000 + 1000) + L"}";

    // InstallDate, a YYYYMMDD text, comes back below as milliseconds since the epoch at midnight
    // UTC of that day; WinGetPackageIdentifier is what links this record to the winget export.
    UninstallEntry user64(HKEY_CURRENT_USER, KEY_WOW64_64KEY, tag + L"-user");
    user64.text(L"DisplayName", L"Sorrelbay Beta").text(L"DisplayVersion", L"1.0").text(L"UninstallString", command)
        .text(L"WinGetPackageIdentifier", L"Sorrelbay.Beta").text(L"InstallDate", L"20240229");
    // Nothing is written through this view; the check below that exactly one record has user_key
    // shows the capture merges a key that both views return.
    UninstallEntry user32(HKEY_CURRENT_USER, KEY_WOW64_32KEY, tag + L"-user");  // the same key, seen twice
    UninstallEntry machine(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, tag + L"-machine");
    // EstimatedSize is a DWORD read as KiB: the 2 written here is expected back as 2 × 1024 = 2048
    // bytes.
    machine.text(L"DisplayName", L"Sorrelbay Alpha").text(L"UninstallString", command).dword(L"EstimatedSize", 2);
    UninstallEntry machine32(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, tag + L"-machine32");
    machine32.text(L"DisplayName", L"Sorrelbay Gamma").text(L"UninstallString", command);
    // WindowsInstaller set to 1 with an MsiExec uninstall string; the capture is still expected to
    // list it under the product code key.
    UninstallEntry installer(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, product);
    installer.text(L"DisplayName", L"Sorrelbay Installer").dword(L"WindowsInstaller", 1)
        .text(L"UninstallString", L"MsiExec.exe /X" + product);
    // SystemComponent set to 1 keeps this registration out of the inventory, as checked below; it
    // and user32 are left out of the creation check.
    UninstallEntry hidden(HKEY_CURRENT_USER, KEY_WOW64_64KEY, tag + L"-hidden");
    hidden.text(L"DisplayName", L"Sorrelbay Hidden").dword(L"SystemComponent", 1);
    ASSERT_TRUE(user64.created() && machine.created() && machine32.created() && installer.created());

    PackageSourceLocations locations;
    // One current-user Scoop root holding one app folder with a current folder, expected back as
    // windows-scoop:current-user:sorrelbay-app.
    locations.scoop_roots = {{dir.path() / "scoop", ScoopScope::CurrentUser}};
    fs::create_directories(dir.path() / "scoop" / "apps" / "sorrelbay-app" / "current");
    locations.steam_root = dir.path() / "Steam";
    // A Steam manifest whose file name and appid both carry 4711, expected back as
    // windows-steam:4711.
    test::write_file_with_parents(dir.path() / "Steam" / "steamapps" / "appmanifest_4711.acf",
                     "\"AppState\"\n{\n\"appid\" \"4711\"\n\"name\" \"Sorrelbay Game\"\n\"installdir\" \"game\"\n}\n");
    locations.chocolatey_root = dir.path() / "chocolatey";
    locations.chocolatey_executable = dir.path() / "chocolatey" / "bin" / "choco.exe";
    test::write_file_with_parents(stand_in(*locations.chocolatey_executable) / "0.out", "sorrelbaychoco|1.0\r\n");
    test::write_file_with_parents(dir.path() / "chocolatey" / "lib" / "sorrelbaychoco" / "sorrelbaychoco.nuspec", "<package/>");
    locations.winget = dir.path() / "winget" / "winget.exe";
    // The export lists two packages: Sorrelbay.Beta matches Beta's registry identifier and becomes
    // its Winget package reference, while Sorrelbay.Unmatched matches no registration. Scoop,
    // Steam and Chocolatey give one fact each and winget two, so 1 + 1 + 1 + 2 = 5, the fact_count
    // checked in the log.
    test::write_file_with_parents(stand_in(*locations.winget) / "0.export",
                     R"({"Sources":[{"Packages":[{"PackageIdentifier":"Sorrelbay.Beta","Version":"1.0"},)"
                     R"({"PackageIdentifier":"Sorrelbay.Unmatched","Version":"2"}]}]})");
    // The winget export file is written into the test folder, and the loop at the end checks that
    // no sorrelbay-winget-export- file is left there once the capture returns.
    locations.temporary_directory = dir.path();

    const test::LogCapture log("info");
    const auto inventory = capture_windows_application_inventory(util::never_cancelled(), system_windows_inventory(locations));
    ASSERT_TRUE(inventory.has_value()) << inventory.error();
    // Registry records use their key name, as lossy path text, for the source key.
    const std::string user_key = util::path_text_lossy(fs::path(tag + L"-user"));

    const auto* beta = by_source_key(*inventory, user_key);
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta->name, "Sorrelbay Beta");
    EXPECT_EQ(beta->install_date_ms, std::optional<std::uint64_t>(1709164800000ULL));
    EXPECT_EQ(beta->uninstaller_classification, kUninstallerNotRefused);
    EXPECT_TRUE(std::holds_alternative<RegisteredApplicationSource>(beta->source));
    EXPECT_NE(std::find(beta->package_references.begin(), beta->package_references.end(),
                        PackageReference{"Sorrelbay.Beta", PackageSourceKind::Winget}),
              beta->package_references.end());
    // Counted over all records, since by_source_key stops at the first match and could not show a
    // duplicate.
    std::size_t user_records = 0;
    for (const auto& application : inventory->applications) user_records += application.source_key == user_key;
    EXPECT_EQ(user_records, 1u);

    const auto* alpha = by_source_key(*inventory, util::path_text_lossy(fs::path(tag + L"-machine")));
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->estimated_size_bytes, 2048u);
    EXPECT_NE(by_source_key(*inventory, util::path_text_lossy(fs::path(tag + L"-machine32"))), nullptr);
    EXPECT_NE(by_source_key(*inventory, util::path_text_lossy(fs::path(product))), nullptr);
    EXPECT_EQ(by_source_key(*inventory, util::path_text_lossy(fs::path(tag + L"-hidden"))), nullptr);
    // Sorted by name: Alpha before Beta.
    EXPECT_LT(alpha, beta);

    EXPECT_NE(by_id(*inventory, "windows-scoop:current-user:sorrelbay-app"), nullptr);
    EXPECT_NE(by_id(*inventory, "windows-steam:4711"), nullptr);
    const auto* choco = by_id(*inventory, "windows-chocolatey:sorrelbaychoco");
    ASSERT_NE(choco, nullptr);
    EXPECT_TRUE(std::holds_alternative<ChocolateyApplicationSource>(choco->source));
    // std::search needs these four to appear next to each other, in this order, among the
    // capabilities.
    const std::vector<std::string> sources{"application-source:scoop", "application-source:steam",
                                           "application-source:chocolatey", "application-source:winget"};
    EXPECT_TRUE(std::search(inventory->capabilities.begin(), inventory->capabilities.end(), sources.begin(),
                            sources.end()) != inventory->capabilities.end());
    EXPECT_TRUE(inventory->capabilities_complete);
    EXPECT_EQ(inventory->tool_names_searched.size(), 12u);
    EXPECT_FALSE(inventory->system_version.empty());

    EXPECT_EQ(log.matching({"windows_package_source_inventory_ready fact_count=5 detected_source_count=4 complete=true"})
                  .size(),
              1u);
    EXPECT_EQ(log.matching({"windows_application_inventory_ready", "registry_view_count="}).size(), 1u);
    EXPECT_EQ(log.matching({"windows_uninstall_inventory_filter_summary scope=current-user registry_view=Registry64"})
                  .size(),
              1u);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().wstring().rfind(L"sorrelbay-winget-export-", 0), std::wstring::npos);
    }
}

TEST(WindowsApplicationInventory, LocationsAndTheRevisionFollowThePackageSources) {
    const testing::UninstallKeysLock lock;
    const test::TempDir dir;
    // Both Scoop variables point inside the test folder while the test runs; the locations are
    // expected to list the global root first and the user root second.
    const test::ScopedEnv scoop("SCOOP", util::path_text_lossy(dir.path() / "user").c_str());
    const test::ScopedEnv global("SCOOP_GLOBAL", util::path_text_lossy(dir.path() / "machine").c_str());
    const PackageSourceLocations locations = current_package_source_locations();
    ASSERT_EQ(locations.scoop_roots.size(), 2u);
    EXPECT_EQ(locations.scoop_roots[0].path, dir.path() / "machine");
    EXPECT_EQ(locations.scoop_roots[1].path, dir.path() / "user");
    EXPECT_EQ(locations.winget, std::nullopt);  // no App Installer alias in the test prefix

    fs::create_directories(dir.path() / "user" / "apps" / "git");
    // The revision is taken without passing any locations, yet it follows the SCOOP root set
    // above: the same state gives the same text twice, and a new app folder under the user root
    // changes it.
    const auto first = platform_application_inventory_revision(util::never_cancelled());
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(platform_application_inventory_revision(util::never_cancelled()).value_or(""), *first);
    fs::create_directories(dir.path() / "user" / "apps" / "7zip");
    EXPECT_NE(platform_application_inventory_revision(util::never_cancelled()).value_or(""), *first);
}

}  // namespace
}  // namespace sorrelbay::platform::win
