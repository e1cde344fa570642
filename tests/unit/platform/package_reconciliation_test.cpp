/*
 * Tests for reconcile_package_source_facts, which folds Winget, Scoop, Chocolatey and Steam facts
 * into an ApplicationRecordMap. The first test shows the ways a fact can find its record, and what
 * each kind of match copies onto it. The second shows unmatched facts either becoming new records
 * under package-source keys or being only counted in debug log lines per source. record() and
 * fact() build minimal inputs, leaving the other fields at their defaults.
 */
#include "platform/package_reconciliation.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

InstalledApplication record(std::string name, std::optional<std::string> version) {
    InstalledApplication application;
    application.name = std::move(name);
    application.version = std::move(version);
    return application;
}

PackageSourceFact fact(PackageSourceKind source, std::string identifier, std::string name,
                       std::optional<std::string> version = std::nullopt) {
    PackageSourceFact f;
    f.source = source;
    f.identifier = std::move(identifier);
    f.name = std::move(name);
    f.version = std::move(version);
    return f;
}

TEST(PackageReconciliation, MatchesByReferenceLocationCandidateOrSameApplication) {
    const test::TempDir dir;
    fs::create_directories(dir.path() / "tools");
    ApplicationRecordMap records;
    // The Winget reference Git.Git must match the fact git.git despite the case and the differing
    // version.
    auto git = record("Git", "2.44");
    git.package_references = {{"Git.Git", PackageSourceKind::Winget}};
    records.emplace("git", git);
    auto located = record("Tools", std::nullopt);
    // The executable lies inside dir/tools, which lets a fact located at that directory match this
    // record.
    located.executables = {dir.path() / "tools" / "tool.exe"};
    // An existing MSI source, which must survive the Scoop uninstall target the fact carries.
    located.source = MsiApplicationSource{"{X}", 0, true};
    records.emplace("tools", located);
    records.emplace("editor", record("Code Editor", "1.2"));
    records.emplace("same", record("Same App", "3.0"));

    auto by_location = fact(PackageSourceKind::Scoop, "current-user:tools", "tools", "9");
    by_location.location = dir.path() / "tools";
    by_location.size_bytes = 77;
    by_location.uninstall_target = ScoopApplicationSource{"tools", dir.path(), "m", "s", 0, false};
    // The name differs only in case and the version is equal. The location points elsewhere, so
    // only the same-application rule can match.
    auto same = fact(PackageSourceKind::Chocolatey, "sameapp", "SAME APP", "3.0");
    same.size_bytes = 5;
    same.location = dir.path() / "elsewhere";
    // The Insiders fact's name is x, yet its identifier ends up on editor.
    reconcile_package_source_facts({fact(PackageSourceKind::Winget, "git.git", "git.git", "9.9"), by_location,
                                    fact(PackageSourceKind::Winget, "Vendor.CodeEditor.Insiders", "x", "1.2"), same},
                                   records);
    // Four records remain, so every fact found an existing record and none created a new one.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records.at("git").identifiers, std::vector<std::string>{"git.git"});  // by reference, any version
    const auto& tools = records.at("tools");
    // The location match copies the version, the size and the install location, and appends a
    // Scoop reference.
    EXPECT_EQ(tools.version, std::optional<std::string>("9"));
    EXPECT_EQ(tools.estimated_size_bytes, 77u);
    EXPECT_EQ(tools.install_location, dir.path() / "tools");
    EXPECT_TRUE(std::holds_alternative<MsiApplicationSource>(tools.source));  // a source already there stays
    EXPECT_EQ(tools.package_references.back(), (PackageReference{"current-user:tools", PackageSourceKind::Scoop}));
    EXPECT_EQ(records.at("editor").identifiers, std::vector<std::string>{"Vendor.CodeEditor.Insiders"});
    // The same-application match adds no reference, identifier or location, but grows the size.
    const auto& matched = records.at("same");
    EXPECT_TRUE(matched.package_references.empty());
    EXPECT_TRUE(matched.identifiers.empty());
    EXPECT_EQ(matched.install_location, std::nullopt);
    EXPECT_EQ(matched.estimated_size_bytes, 5u);
}

TEST(PackageReconciliation, UnmatchedFactsBecomeRecordsOrAreCounted) {
    ApplicationRecordMap records;
    records.emplace("a", record("Git", "2.44"));
    records.emplace("b", record("Other", "1"));
    // Two records carry the same Chocolatey reference: no single match.
    for (auto* key : {"a", "b"}) records.at(key).package_references = {{"shared", PackageSourceKind::Chocolatey}};

    auto steam = fact(PackageSourceKind::Steam, "570", "Dota 2");
    steam.location = "/games/dota";
    // Its name and version equal record a's, yet it becomes a record of its own.
    auto scoop = fact(PackageSourceKind::Scoop, "current-user:Git", "Git", "2.44");  // skips the name rule
    auto surfaced = fact(PackageSourceKind::Chocolatey, "Tool", "Tool", "1");
    // Marked surfaced, this unmatched Chocolatey fact becomes a record instead of being counted.
    surfaced.surfaced = true;
    const test::LogCapture log("debug");
    reconcile_package_source_facts({steam, scoop, surfaced, fact(PackageSourceKind::Chocolatey, "shared", "x", "1"),
                                    fact(PackageSourceKind::Winget, "A.Bcd", "A.Bcd"),
                                    fact(PackageSourceKind::Winget, "GoLang.Go", "Go", "1"),
                                    fact(PackageSourceKind::Winget, "C.Def", "C.Def")},
                                   records);
    // The key is package-source:<source>:<identifier lower-cased>, and application_id uses
    // windows-<source>: with the same lower-cased identifier.
    const auto& dota = records.at("package-source:steam:570");
    EXPECT_EQ(dota.application_id, "windows-steam:570");
    EXPECT_EQ(dota.icon_path, dota.install_location);
    // The Steam fact had no version, and none is invented.
    EXPECT_EQ(dota.version, std::nullopt);
    // The identifier comes first, then the name.
    EXPECT_EQ(dota.identifiers, (std::vector<std::string>{"570", "Dota 2"}));
    const auto& git = records.at("package-source:scoop:current-user:git");
    EXPECT_EQ(git.application_id, "windows-scoop:current-user:git");
    // source_key keeps the identifier's original case.
    EXPECT_EQ(git.source_key, "current-user:Git");
    EXPECT_TRUE(records.contains("package-source:chocolatey:tool"));
    // Two existing records plus three new ones: Steam, Scoop and the surfaced Chocolatey fact.
    EXPECT_EQ(records.size(), 5u);
    EXPECT_EQ(log.matching({"windows_package_source_facts_not_surfaced source=chocolatey count=1"}).size(), 1u);
    // All three Winget facts stay unmatched and unsurfaced.
    EXPECT_EQ(log.matching({"windows_package_source_facts_not_surfaced source=winget count=3"}).size(), 1u);
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    // The two count lines are the last two lines logged, and the Chocolatey line comes before the
    // Winget line.
    EXPECT_NE(lines[lines.size() - 2].find("source=chocolatey"), std::string::npos);  // Chocolatey first
}

}  // namespace
}  // namespace sorrelbay::platform
