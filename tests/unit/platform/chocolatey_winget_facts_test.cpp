// The Chocolatey and winget phases against scripted stand-ins started through the real runner.

#include <gtest/gtest.h>

#include "base/path_text.hpp"
#include "platform/package_files.hpp"
#include "platform/package_source_collection.hpp"
#include "support/fake_tools.hpp"
#include "support/log_capture.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

// A cancellation check that never cancels, for every run that should finish.
const util::CancellationCheck kNever = util::never_cancelled();

// Inventories start complete, so a test can see a phase clear the flag.
PackageSourceInventory started() {
    PackageSourceInventory inventory;
    inventory.complete = true;
    return inventory;
}

std::vector<std::string> identifiers(const PackageSourceInventory& inventory) {
    std::vector<std::string> out;
    for (const auto& fact : inventory.facts) out.push_back(fact.identifier);
    return out;
}

// Sets up a root where git's nuspec lists VCRedist140 in mixed case and vcredist140 has an empty
// nuspec, so the dependency match must ignore case.
class ChocolateyPhase : public ::testing::Test {
protected:
    ChocolateyPhase() : choco_(tools_.install("choco")), root_(dir_.path() / "chocolatey") {
        for (const char* name : {"git", "vcredist140"}) {
            fs::create_directories(root_ / "lib" / name);
            test::write_file_with_parents(root_ / "lib" / name / (std::string(name) + ".nuspec"),
                             name == std::string("git") ? R"(<dependency id="VCRedist140" />)" : "");
        }
    }

    test::FakeTools tools_;
    test::TempDir dir_;
    fs::path choco_;
    fs::path root_;
};

TEST_F(ChocolateyPhase, ListedPackagesWithTheirTargets) {
    // The listing mixes line endings and bad lines. The chocolatey package itself, a line with no
    // bar, an empty version or name, and a dotted name ending in .EXTENSION are dropped. A line
    // with two bars keeps the rest as its version, and a name with path steps is still kept as a
    // fact.
    tools_.reply("choco", "0",
                 "chocolatey|2.2.2\r\ngit|2.44.0\nvcredist140|14.38\nno bar\nempty|\n|1\na|b|c\n"
                 "NotepadPlusPlus.EXTENSION|1\n../../escape|1\n");
    auto inventory = started();
    collect_chocolatey_facts(inventory, kNever, choco_, root_);
    EXPECT_TRUE(inventory.complete);
    EXPECT_EQ(inventory.detected_sources, std::vector<std::string>{"chocolatey"});
    EXPECT_EQ(identifiers(inventory), (std::vector<std::string>{"git", "vcredist140", "a", "../../escape"}));
    EXPECT_EQ(tools_.argv_lines("choco"), std::vector<std::string>{"list --limit-output --no-color"});

    // git has a location, a time and a target, and is surfaced because no other package depends on
    // it.
    const auto& git = inventory.facts[0];
    EXPECT_EQ(git.version, std::optional<std::string>("2.44.0"));
    EXPECT_EQ(git.location, root_ / "lib" / "git");
    EXPECT_TRUE(git.modified_ms.has_value());
    EXPECT_TRUE(has_application_source(git.uninstall_target));
    EXPECT_TRUE(git.surfaced);
    // A dependency of another package is not surfaced; nor is a package without a target.
    EXPECT_TRUE(has_application_source(inventory.facts[1].uninstall_target));
    EXPECT_FALSE(inventory.facts[1].surfaced);
    EXPECT_EQ(inventory.facts[2].version, std::optional<std::string>("b|c"));
    EXPECT_FALSE(inventory.facts[2].surfaced);
    // A name with separators never becomes a path.
    EXPECT_EQ(inventory.facts[3].location, std::nullopt);
    EXPECT_FALSE(has_application_source(inventory.facts[3].uninstall_target));
}

TEST_F(ChocolateyPhase, FailuresLeaveNoFactsAndAnIncompleteResult) {
    // Exit code 1 with valid output: chocolatey still counts as detected, but every fact is
    // dropped and complete is cleared.
    tools_.reply("choco", "0", "git|2.44.0\n", 1);
    auto failed = started();
    collect_chocolatey_facts(failed, kNever, choco_, root_);
    EXPECT_FALSE(failed.complete);
    EXPECT_TRUE(failed.facts.empty());
    EXPECT_EQ(failed.detected_sources, std::vector<std::string>{"chocolatey"});

    auto absent = started();
    // No choco path means the source is absent: nothing is detected and the inventory stays
    // complete.
    collect_chocolatey_facts(absent, kNever, std::nullopt, root_);
    EXPECT_TRUE(absent.complete);
    EXPECT_TRUE(absent.detected_sources.empty());

    // Without a root the packages are still listed, with no location, target or dependencies.
    tools_.reply("choco", "1", "git|2.44.0\n");
    // The reply above is keyed to the tool's second call, since the absent case ran nothing.
    auto rootless = started();
    collect_chocolatey_facts(rootless, kNever, choco_, std::nullopt);
    ASSERT_EQ(rootless.facts.size(), 1u);
    EXPECT_EQ(rootless.facts[0].location, std::nullopt);
    // Not surfaced because it has no target.
    EXPECT_FALSE(rootless.facts[0].surfaced);
}

class WingetPhase : public ::testing::Test {
protected:
    WingetPhase() : winget_(tools_.install("winget")), temp_(dir_.path() / "temp") { fs::create_directories(temp_); }

    // Writes the file that the scripted winget reports as its export for the given call number.
    void export_file(std::string_view content, const std::string& call = "0") {
        test::write_file_with_parents(tools_.script("winget") / (call + ".export"), content);
    }
    bool temp_is_empty() const { return fs::is_empty(temp_); }

    test::FakeTools tools_;
    test::TempDir dir_;
    fs::path winget_;
    fs::path temp_;
};

TEST_F(WingetPhase, ExportedPackages) {
    export_file(R"({"Sources":[{"Packages":[{"PackageIdentifier":" Git.Git ","Version":" 2.44 "},)"
                R"({"PackageIdentifier":"Blank.Version","Version":"   "},{"PackageIdentifier":"  "}]},)"
                R"({"Packages":[{"PackageIdentifier":"Git.Git"}]}]})");
    auto inventory = started();
    // Identifiers are trimmed but versions are kept as given. A blank version becomes none, a
    // blank identifier is dropped and makes the result incomplete, and duplicates across sources
    // are kept.
    collect_winget_facts(inventory, kNever, winget_, temp_);
    EXPECT_EQ(identifiers(inventory), (std::vector<std::string>{"Git.Git", "Blank.Version", "Git.Git"}));
    EXPECT_EQ(inventory.facts[0].version, std::optional<std::string>(" 2.44 "));
    EXPECT_EQ(inventory.facts[1].version, std::nullopt);
    EXPECT_FALSE(inventory.facts[0].surfaced);
    EXPECT_FALSE(inventory.complete);  // the blank identifier
    // The export file in temp is removed afterwards.
    EXPECT_TRUE(temp_is_empty());
    const auto argv = tools_.argv_lines("winget");
    ASSERT_EQ(argv.size(), 1u);
    // The export goes to a generated file name, placed between the command and its fixed flags.
    EXPECT_EQ(argv[0].rfind("export --output ", 0), 0u);
    EXPECT_NE(argv[0].find("sorrelbay-winget-export-"), std::string::npos);
    EXPECT_NE(argv[0].find(" --include-versions --accept-source-agreements --disable-interactivity"), std::string::npos);
}

TEST_F(WingetPhase, UnusableExportsAreLoggedAndRemoved) {
    struct Case {
        const char* label;
        std::string export_content;  // empty: no file written
        int code;
        const char* logged;
    };
    // Each case fails a different way: a nonzero exit, no export file, leading bytes the JSON
    // parser refuses, and one byte over the export limit. Each logs one warning that names the
    // reason and the registry fallback.
    const Case cases[] = {
        {"exit code", "{\"Sources\":[]}", 3, "reason=nonzero_exit exit_code=Some(3) elapsed_ms="},
        {"no file", "", 0, "reason=export_unreadable fallback=registry_appx"},
        {"garbage", "\xEF\xBB\xBF{\"Sources\":[]}", 0, "reason=invalid_export error=expected value at line 1 column 1"},
        {"oversized", std::string(kWingetExportLimit + 1, ' '), 0, "reason=export_unreadable"},
    };
    // Every run is a new call of the same scripted tool, so each case uses the next call number.
    int call = 0;
    for (const auto& c : cases) {
        const std::string n = std::to_string(call++);
        if (!c.export_content.empty()) export_file(c.export_content, n);
        tools_.reply("winget", n, "", c.code);
        const test::LogCapture log("warn");
        auto inventory = started();
        collect_winget_facts(inventory, kNever, winget_, temp_);
        EXPECT_FALSE(inventory.complete) << c.label;
        EXPECT_TRUE(inventory.facts.empty()) << c.label;
        EXPECT_EQ(inventory.detected_sources, std::vector<std::string>{"winget"}) << c.label;
        EXPECT_EQ(log.matching({"windows_winget_inventory_unavailable", c.logged, "fallback=registry_appx"}).size(), 1u)
            << c.label;
        EXPECT_TRUE(temp_is_empty()) << c.label;
    }
}

TEST_F(WingetPhase, AHangingExportTimesOut) {
    export_file(R"({"Sources":[]})");
    // The scripted export is given a sleep of 8000, which outlasts the 5000 ms timeout the log
    // reports.
    test::write_file_with_parents(tools_.script("winget") / "0.sleep", "8000");
    {
        const test::LogCapture log("warn");
        auto inventory = started();
        collect_winget_facts(inventory, kNever, winget_, temp_);
        EXPECT_FALSE(inventory.complete);
        EXPECT_EQ(log.matching({"windows_winget_inventory_unavailable reason=timedOut timeout_ms=5000 "
                                "fallback=registry_appx"})
                      .size(),
                  1u);
        EXPECT_TRUE(temp_is_empty());
    }
    const test::LogCapture log("warn");
    auto cancelled = started();
    // A check that reports cancelled at once leaves the inventory incomplete without the
    // unavailable warning.
    collect_winget_facts(cancelled, [] { return true; }, winget_, temp_);
    EXPECT_FALSE(cancelled.complete);
    EXPECT_TRUE(log.matching({"windows_winget_inventory_unavailable"}).empty());
}

}  // namespace
}  // namespace sorrelbay::platform
