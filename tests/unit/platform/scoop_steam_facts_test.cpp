// The Scoop and Steam phases over real folders in the sandbox.

#include <gtest/gtest.h>

#include "base/path_text.hpp"
#include "platform/package_files.hpp"
#include "platform/package_source_collection.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

// A cancellation check that never reports cancellation, so every phase runs to its end.
const util::CancellationCheck kNever = util::never_cancelled();

// An inventory marked complete at the start, so a test can see whether a phase cleared the flag.
PackageSourceInventory started() {
    PackageSourceInventory inventory;
    inventory.complete = true;
    return inventory;
}

// Linear search by identifier; returns nullptr when no fact matches, and the pointer stays valid
// only while inventory.facts is unchanged.
const PackageSourceFact* find(const PackageSourceInventory& inventory, std::string_view identifier) {
    for (const auto& fact : inventory.facts) {
        if (fact.identifier == identifier) return &fact;
    }
    return nullptr;
}

// Builds apps/<name>/current and writes install.json or manifest.json only for non-empty text. An
// empty argument therefore leaves that file out, which differs from "{}".
void add_scoop_app(const fs::path& root, const std::string& name, const std::string& install_json,
                   const std::string& manifest_json) {
    const fs::path current = root / "apps" / name / "current";
    fs::create_directories(current);
    if (!install_json.empty()) test::write_file_with_parents(current / "install.json", install_json);
    if (!manifest_json.empty()) test::write_file_with_parents(current / "manifest.json", manifest_json);
}

TEST(ScoopFacts, ApplicationsOfBothRoots) {
    const test::TempDir dir;
    const fs::path user = dir.path() / "user";
    const fs::path machine = dir.path() / "machine";
    add_scoop_app(user, "scoop", "{}", "{}");
    // The scoop.ps1 file under the Scoop application is the marker that lets current-user
    // applications get an uninstall target.
    test::write_file_with_parents(user / "apps" / "scoop" / "current" / "bin" / "scoop.ps1", "# scoop");
    // A leading blank only: Windows drops a trailing one from a folder name.
    add_scoop_app(user, " git", R"({"version": ""})", R"({"version": "2.44.0"})");
    // The install.json is not valid JSON, so the version falls back to manifest.json.
    add_scoop_app(user, "7zip", "not json", R"({"version": "23.01"})");
    // Only folders under apps count, so this file adds no fact, leaving four: scoop, git and 7zip
    // from the user root and git from the machine root.
    test::write_file_with_parents(user / "apps" / "notes.txt", "a file is no application");
    add_scoop_app(machine, "git", R"({"version": "2.45.0"})", "{}");

    auto inventory = started();
    collect_scoop_facts(inventory, kNever, {{user, ScoopScope::CurrentUser}, {machine, ScoopScope::Machine}});
    EXPECT_TRUE(inventory.complete);
    EXPECT_EQ(inventory.detected_sources, std::vector<std::string>{"scoop"});
    ASSERT_EQ(inventory.facts.size(), 4u);

    // Identifiers join the scope ("current-user" or "machine") with the name, and the name drops
    // the leading blank of the folder " git".
    const auto* git = find(inventory, "current-user:git");
    ASSERT_NE(git, nullptr);
    EXPECT_EQ(git->name, "git");
    EXPECT_EQ(git->version, std::optional<std::string>(""));  // install.json's empty version wins
    // The location keeps the folder name exactly, blank included.
    EXPECT_EQ(git->location, user / "apps" / " git" / "current");
    EXPECT_TRUE(git->surfaced);
    const auto* target = std::get_if<ScoopApplicationSource>(&git->uninstall_target);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->install_root, user);
    EXPECT_EQ(target->package_name, "git");
    EXPECT_EQ(find(inventory, "current-user:7zip")->version, std::optional<std::string>("23.01"));
    // Scoop itself and machine-wide applications have no uninstall target.
    EXPECT_FALSE(has_application_source(find(inventory, "current-user:scoop")->uninstall_target));
    const auto* machine_git = find(inventory, "machine:git");
    ASSERT_NE(machine_git, nullptr);
    EXPECT_EQ(machine_git->version, std::optional<std::string>("2.45.0"));
    EXPECT_FALSE(has_application_source(machine_git->uninstall_target));
}

TEST(ScoopFacts, VersionFromTheCurrentLinkAndNoScriptNoTarget) {
    const test::TempDir dir;
    const fs::path root = dir.path() / "scoop";
    // Node has neither install.json nor manifest.json, so its version comes from the name of the
    // folder the current link points at.
    fs::create_directories(root / "apps" / "node" / "20.1.0");
    std::error_code error;
    fs::create_directory_symlink(root / "apps" / "node" / "20.1.0", root / "apps" / "node" / "current", error);
    // Directory links may need privileges the test lacks (on Windows, for example), so the test
    // skips instead of failing.
    if (error) GTEST_SKIP() << "directory links cannot be made here: " << error.message();
    add_scoop_app(root, "git", "{}", "{}");
    auto inventory = started();
    collect_scoop_facts(inventory, kNever, {{root, ScoopScope::CurrentUser}});
    EXPECT_EQ(find(inventory, "current-user:node")->version, std::optional<std::string>("20.1.0"));
    // Without scoop.ps1 there is no Scoop marker, so no application gets a target.
    EXPECT_FALSE(has_application_source(find(inventory, "current-user:git")->uninstall_target));
}

TEST(ScoopFacts, AbsentRootsAndTheEntryBudget) {
    const test::TempDir dir;
    // A missing root and a root whose apps entry is a file are both passed over without a detected
    // source, and the inventory stays complete.
    test::write_file_with_parents(dir.path() / "file-root" / "apps", "apps is a file");
    auto nothing = started();
    collect_scoop_facts(nothing, kNever, {{dir.path() / "none", ScoopScope::CurrentUser},
                                          {dir.path() / "file-root", ScoopScope::Machine}});
    EXPECT_TRUE(nothing.complete);
    EXPECT_TRUE(nothing.detected_sources.empty());

    // 10,001 entries over two roots: facts from at most 10,000 of them, and incomplete.
    for (int i = 0; i < 6000; ++i) fs::create_directories(dir.path() / "a" / "apps" / std::to_string(i));
    // Six thousand plus 4,001 folders give 10,001 entries. The budget spans both roots, so one
    // more than the cap clears complete and leaves exactly 10,000 facts.
    for (int i = 0; i < 4001; ++i) fs::create_directories(dir.path() / "b" / "apps" / std::to_string(i));
    auto full = started();
    collect_scoop_facts(full, kNever, {{dir.path() / "a", ScoopScope::Machine}, {dir.path() / "b", ScoopScope::Machine}});
    EXPECT_FALSE(full.complete);
    EXPECT_EQ(full.facts.size(), 10000u);

    auto cancelled = started();
    // A cancellation check that always returns true stops the phase before any fact is added, and
    // the inventory is marked incomplete.
    collect_scoop_facts(cancelled, [] { return true; }, {{dir.path() / "a", ScoopScope::Machine}});
    EXPECT_FALSE(cancelled.complete);
    EXPECT_TRUE(cancelled.facts.empty());
}

// Wraps the body in the "AppState" block of an appmanifest file under the given steamapps folder.
void write_manifest(const fs::path& steamapps, const std::string& file, const std::string& body) {
    test::write_file_with_parents(steamapps / file, "\"AppState\"\n{\n" + body + "}\n");
}

TEST(SteamFacts, ManifestsOfEveryLibrary) {
    const test::TempDir dir;
    const fs::path steam = dir.path() / "Steam";
    const fs::path apps = steam / "steamapps";
    // The values show the number rules: a leading "+" is accepted, a negative size becomes 0, a
    // too-large LastUpdated gives no time, and LastUpdated seconds become milliseconds (1700000000
    // s gives 1700000000000 ms).
    write_manifest(apps, "appmanifest_570.acf",
                   "\t\"appid\"\t\t\"570\"\n\t\"name\"\t\t\"Dota 2\"\n\t\"installdir\"\t\t\"dota 2 beta\"\n"
                   "\t\"SizeOnDisk\"\t\t\"+1024\"\n\t\"LastUpdated\"\t\t\"1700000000\"\n");
    write_manifest(apps, "appmanifest_10.acf",
                   "\"appid\" \"10\"\n\"name\" \"CS\"\n\"installdir\" \"cs\"\n\"SizeOnDisk\" \"-5\"\n"
                   "\"LastUpdated\" \"99999999999999999999\"\n");
    write_manifest(apps, "appmanifest_11.ACF", "\"appid\" \"11\"\n");  // suffix compared exactly: skipped
    // Each "path" entry of libraryfolders.vdf names one more library, whose steamapps folder is
    // read as well.
    test::write_file_with_parents(apps / "libraryfolders.vdf", "\"path\" \"" + util::path_text_lossy(dir.path() / "Lib") + "\"\n");
    write_manifest(dir.path() / "Lib" / "steamapps", "appmanifest_20.acf",
                   "\"appid\" \"20\"\n\"name\" \"Other\"\n\"installdir\" \"other\"\n\"LastUpdated\" \"+5\"\n");

    auto inventory = started();
    collect_steam_facts(inventory, kNever, steam);
    EXPECT_TRUE(inventory.complete);
    EXPECT_EQ(inventory.detected_sources, std::vector<std::string>{"steam"});
    ASSERT_EQ(inventory.facts.size(), 3u);
    const auto* dota = find(inventory, "570");
    ASSERT_NE(dota, nullptr);
    EXPECT_EQ(dota->name, "Dota 2");
    EXPECT_EQ(dota->size_bytes, 1024u);
    EXPECT_EQ(dota->modified_ms, std::optional<std::uint64_t>(1700000000000ULL));
    // The location is <library>/steamapps/common/<installdir>, and Steam manifests carry no
    // version.
    EXPECT_EQ(dota->location, apps / "common" / "dota 2 beta");
    EXPECT_EQ(dota->version, std::nullopt);
    EXPECT_EQ(find(inventory, "10")->size_bytes, 0u);
    EXPECT_EQ(find(inventory, "10")->modified_ms, std::nullopt);
    EXPECT_EQ(find(inventory, "20")->modified_ms, std::optional<std::uint64_t>(5000));
    EXPECT_EQ(find(inventory, "20")->location, dir.path() / "Lib" / "steamapps" / "common" / "other");
}

TEST(SteamFacts, HostileManifestsAndMissingLibraries) {
    const test::TempDir dir;
    const fs::path steam = dir.path() / "Steam";
    const fs::path apps = steam / "steamapps";
    struct Case {
        const char* file;
        std::string body;
    };
    // Each manifest is refused for one reason: an appid that is not all digits, an installdir
    // holding a separator, "..", empty text or a drive, a missing installdir, or a name that is
    // not valid UTF-8.
    const Case refused[] = {
        {"appmanifest_1.acf", "\"appid\" \"1a\"\n\"name\" \"x\"\n\"installdir\" \"x\"\n"},
        {"appmanifest_2.acf", "\"appid\" \"2\"\n\"name\" \"x\"\n\"installdir\" \"Games\\\\Foo\"\n"},
        {"appmanifest_3.acf", "\"appid\" \"3\"\n\"name\" \"x\"\n\"installdir\" \"..\"\n"},
        {"appmanifest_4.acf", "\"appid\" \"4\"\n\"name\" \"x\"\n\"installdir\" \"\"\n"},
        {"appmanifest_5.acf", "\"appid\" \"5\"\n\"name\" \"x\"\n\"installdir\" \"C:\"\n"},
        {"appmanifest_6.acf", "\"appid\" \"6\"\n\"name\" \"x\"\n"},
        {"appmanifest_7.acf", "\"appid\" \"7\"\n\"name\" \"\xFF\"\n\"installdir\" \"x\"\n"},
    };
    for (const auto& c : refused) write_manifest(apps, c.file, c.body);
    // One byte over kPackageFileLimit, so the file is not parsed at all.
    test::write_file_with_parents(apps / "appmanifest_8.acf", std::string(kPackageFileLimit + 1, ' '));
    auto inventory = started();
    collect_steam_facts(inventory, kNever, steam);
    EXPECT_FALSE(inventory.complete);
    EXPECT_TRUE(inventory.facts.empty());

    // A library without "steamapps" makes the result incomplete.
    test::write_file_with_parents(apps / "libraryfolders.vdf", "\"path\" \"" + util::path_text_lossy(dir.path() / "Gone") + "\"\n");
    fs::remove(apps / "appmanifest_1.acf");
    auto missing_library = started();
    collect_steam_facts(missing_library, kNever, steam);
    EXPECT_FALSE(missing_library.complete);

    auto no_steam = started();
    // With no Steam folder the phase finds nothing and still reports a complete inventory.
    collect_steam_facts(no_steam, kNever, std::nullopt);
    EXPECT_TRUE(no_steam.complete);
    EXPECT_TRUE(no_steam.detected_sources.empty());
}

}  // namespace
}  // namespace sorrelbay::platform
