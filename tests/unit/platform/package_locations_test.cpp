/*
 * Tests for the functions that turn raw configuration values into package manager locations: the
 * Scoop roots, the Chocolatey root and executable, the Steam root, and the source identifiers. The
 * constants differ per platform, so the same cases run with drive paths on Windows and POSIX paths
 * elsewhere. kToolsOtherSpelling names kTools with another letter case and a trailing separator on
 * Windows, and with only the trailing separator elsewhere.
 */
#include "platform/package_locations.hpp"

#include <gtest/gtest.h>

#include "base/path_text.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
const fs::path kProfile = L"C:\\Users\\ana";
const fs::path kProgramData = L"C:\\ProgramData";
const fs::path kTools = L"C:\\Tools\\Scoop";
const fs::path kToolsOtherSpelling = L"c:\\tools\\scoop\\";
const fs::path kRelative = L"Tools\\Scoop";
const std::string kQuotedRoot = " \"C:\\ProgramData\\chocolatey\" ";
const fs::path kChocolateyRoot = L"C:\\ProgramData\\chocolatey";
#else
const fs::path kProfile = "/home/ana";
const fs::path kProgramData = "/programdata";
const fs::path kTools = "/tools/scoop";
const fs::path kToolsOtherSpelling = "/tools/scoop/";
const fs::path kRelative = "tools/scoop";
const std::string kQuotedRoot = " \"/programdata/chocolatey\" ";
const fs::path kChocolateyRoot = "/programdata/chocolatey";
#endif

TEST(PackageLocations, ScoopRoots) {
    using Roots = std::vector<ScoopRoot>;
    // With no override, there are two defaults: the profile's scoop directory for the current user
    // and ProgramData's scoop directory for the machine.
    const Roots defaults = scoop_roots_from(std::nullopt, std::nullopt, kProfile, kProgramData);
    ASSERT_EQ(defaults.size(), 2u);
    // A relative user override and an empty machine override are both ignored, leaving the
    // defaults.
    EXPECT_EQ(scoop_roots_from(kRelative, fs::path(), kProfile, kProgramData), defaults);  // relative, empty
    for (const auto& root : defaults) {
        EXPECT_EQ(root.path, (root.scope == ScoopScope::Machine ? kProgramData : kProfile) / "scoop");
    }
    // Both roots in one directory, however spelled: the machine root stays.
    EXPECT_EQ(scoop_roots_from(kTools, kToolsOtherSpelling, kProfile, kProgramData),
              (Roots{{kToolsOtherSpelling, ScoopScope::Machine}}));
    // Without a profile or ProgramData there is no default to fall back on. An empty profile
    // counts as absent.
    EXPECT_EQ(scoop_roots_from(std::nullopt, std::nullopt, std::nullopt, std::nullopt), Roots{});
    EXPECT_EQ(scoop_roots_from(std::nullopt, std::nullopt, fs::path(), std::nullopt), Roots{});
}

TEST(PackageLocations, ChocolateyRoot) {
    // Surrounding spaces and quotes are stripped from the value.
    EXPECT_EQ(chocolatey_root_from(kQuotedRoot, kProgramData), kChocolateyRoot);
    // %ProgramData% is expanded from the ProgramData argument, not from the process environment.
    EXPECT_EQ(chocolatey_root_from("%ProgramData%\\chocolatey", kProgramData), kProgramData / "chocolatey");
    // A value that is empty once unquoted falls back to ProgramData\chocolatey.
    EXPECT_EQ(chocolatey_root_from(std::string(" \"\" "), kProgramData), kProgramData / "chocolatey");
    EXPECT_EQ(chocolatey_root_from(std::nullopt, std::nullopt), std::nullopt);
}

TEST(PackageLocations, ChocolateyExecutableAndSteamRoot) {
    const test::TempDir dir;
    const fs::path root = dir.path() / "choco";
    // Only a choco.exe file directly in the root counts. A directory of that name under bin does
    // not.
    fs::create_directories(root / "bin" / "choco.exe");  // a directory of that name does not count
    EXPECT_EQ(chocolatey_executable_in(root), std::nullopt);
    test::write_file(root / "choco.exe", "");
    EXPECT_EQ(chocolatey_executable_in(root), root / "choco.exe");

    fs::create_directories(dir.path() / "steam");
    const std::string existing = util::path_text_lossy(dir.path() / "steam");
    const std::string removed = util::path_text_lossy(dir.path() / "removed");
    EXPECT_EQ(steam_root_from(existing, std::nullopt), dir.path() / "steam");
    EXPECT_EQ(steam_root_from(std::nullopt, existing), dir.path() / "steam");
    // The first value is chosen when present, even if its directory is gone, so the existing
    // second value is not used.
    EXPECT_EQ(steam_root_from(removed, existing), std::nullopt);  // the first value decides
}

TEST(PackageLocations, SourceIdentifiers) {
    // Each source name is appended with the application-source: prefix, keeping its case and the
    // entries already in the list.
    std::vector<std::string> out{"usn-journal"};
    application_source_identifiers({"scoop", "Winget"}, out);
    EXPECT_EQ(out, (std::vector<std::string>{"usn-journal", "application-source:scoop", "application-source:Winget"}));
}

}  // namespace
}  // namespace sorrelbay::platform
