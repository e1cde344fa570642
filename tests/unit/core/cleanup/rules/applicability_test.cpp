// Applicability: a decision table per condition kind, with the undecided cases, the combinators,
// the path probe on a real tree, and the version rules.

#include <gtest/gtest.h>

#include "catalog_fixture.hpp"
#include "core/cleanup/rules/applicability.hpp"
#include "core/cleanup/rules/compiled_rule.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::core::cleanup::rules {
namespace {

using O = ApplicabilityOutcome;
using applications::empty_application_catalog;

// Builds a leaf condition from a kind and its name list; every other field keeps its default.
ApplicabilityCondition condition(ApplicabilityKind kind, std::vector<std::string> texts = {}) {
    ApplicabilityCondition c;
    c.kind = kind;
    c.texts = std::move(texts);
    return c;
}

// Builds an AnyOf, AllOf or Not condition whose children are evaluated recursively by the code
// under test.
ApplicabilityCondition combine(ApplicabilityKind kind, std::vector<ApplicabilityCondition> items) {
    ApplicabilityCondition c;
    c.kind = kind;
    c.items = std::move(items);
    return c;
}

// The range is inclusive at the minimum and exclusive at the maximum, as the [2.0, 3.0) cases
// show; either bound may be left out.
ApplicabilityCondition version(std::string identifier, std::optional<std::string> minimum,
                               std::optional<std::string> maximum) {
    ApplicabilityCondition c;
    c.kind = ApplicabilityKind::ApplicationVersion;
    c.identifier = std::move(identifier);
    c.minimum = std::move(minimum);
    c.maximum_exclusive = std::move(maximum);
    return c;
}

// System capture is always marked complete, and the other four completeness flags follow the
// complete argument. Some version entries name identifiers missing from identifiers, such as
// app.three, and docker has no version entry. This lets the version cases tell installed, listed
// and missing apart. tool_names_searched records which executables the search looked for, and that
// decides whether a missing tool can count as absent.
ApplicationInventory captured_catalog(bool complete) {
    ApplicationInventory catalog;
    catalog.system_complete = true;
    catalog.applications_complete = complete;
    catalog.tools_complete = complete;
    catalog.file_systems_complete = complete;
    catalog.capabilities_complete = complete;
    catalog.identifiers = {"docker", "app.old", "app.mixed", "app.noversions"};
    catalog.versions_by_identifier = {{"app.old", {"1.9", "2.5"}},
                        {"app.three", {"3.0"}},
                        {"app.unknown", {"UNKNOWN"}},
                        {"app.beta", {"beta"}},
                        {"app.noversions", {}}};
    catalog.tool_names = {"git.exe"};
    catalog.tool_names_searched = {"git.exe", "go.exe", "node.exe"};
    catalog.file_systems = {"ntfs"};
    catalog.capabilities = {"containers"};
    catalog.system_version = "10.0.22631";
    return catalog;
}

// One row gives a condition, the catalog and optional process index it is evaluated against, and
// the expected outcome.
struct Case {
    const char* label;
    ApplicabilityCondition condition;
    const ApplicationInventory* catalog;
    const RunningProcessIndex* processes;
    O expected;
};

// Every row is evaluated against the same rule; the default rule has no roots.
void run(const std::vector<Case>& cases, const CompiledCleanupRule& rule = {}) {
    for (const auto& c : cases) {
        EXPECT_EQ(evaluate_applicability_condition(*c.catalog, rule, c.condition, c.processes), c.expected) << c.label;
    }
}

TEST(Applicability, CatalogConditions) {
    const ApplicationInventory complete = captured_catalog(true);
    const ApplicationInventory partial = captured_catalog(false);
    const ApplicationInventory none = empty_application_catalog();
    ApplicationInventory stale = complete;  // a fallback after a failed capture
    // With system_complete false, absence gives Undecided even though every list flag is still
    // true.
    stale.system_complete = false;
    using K = ApplicabilityKind;
    // Names match regardless of letter case and surrounding spaces. Absence gives Fails only when
    // the matching list is complete and, for executables, the name was searched for; otherwise it
    // gives Undecided.
    run({
        {"installed, spaces and case", condition(K::ApplicationInstalled, {"  Docker "}), &complete, nullptr, O::Holds},
        {"absent, complete list", condition(K::ApplicationInstalled, {"x"}), &complete, nullptr, O::Fails},
        {"absent, incomplete list", condition(K::ApplicationInstalled, {"x"}), &partial, nullptr, O::Undecided},
        {"absent, nothing captured", condition(K::ApplicationInstalled, {"x"}), &none, nullptr, O::Undecided},
        {"absent, complete list of a stale catalog", condition(K::ApplicationInstalled, {"x"}), &stale, nullptr,
         O::Undecided},
        {"tool missing, stale catalog", condition(K::ExecutableAvailable, {"go.exe"}), &stale, nullptr, O::Undecided},
        {"executable found", condition(K::ExecutableAvailable, {"GIT.EXE"}), &complete, nullptr, O::Holds},
        {"executable missing", condition(K::ExecutableAvailable, {"go.exe"}), &complete, nullptr, O::Fails},
        {"executable missing, incomplete", condition(K::ExecutableAvailable, {"go.exe"}), &partial, nullptr,
         O::Undecided},
        {"no executable names", condition(K::ExecutableAvailable), &complete, nullptr, O::Fails},
        // The search never looked for uv.exe: its absence is not known, even from a complete list.
        {"executable never looked for", condition(K::ExecutableAvailable, {"uv.exe"}), &complete, nullptr,
         O::Undecided},
        {"one of the names never looked for", condition(K::ExecutableAvailable, {"node.exe", "npm.exe"}), &complete,
         nullptr, O::Undecided},
        {"every name looked for", condition(K::ExecutableAvailable, {"NODE.EXE", "go.exe"}), &complete, nullptr,
         O::Fails},
        {"file system", condition(K::FileSystemIn, {"NTFS"}), &complete, nullptr, O::Holds},
        {"file system missing", condition(K::FileSystemIn, {"apfs"}), &complete, nullptr, O::Fails},
        {"file system incomplete", condition(K::FileSystemIn, {"apfs"}), &partial, nullptr, O::Undecided},
        {"capability", condition(K::CapabilityAvailable, {"containers"}), &complete, nullptr, O::Holds},
        {"capability missing", condition(K::CapabilityAvailable, {"gpu"}), &complete, nullptr, O::Fails},
        {"capability incomplete", condition(K::CapabilityAvailable, {"gpu"}), &partial, nullptr, O::Undecided},
    });
}

TEST(Applicability, VersionConditions) {
    const ApplicationInventory complete = captured_catalog(true);
    const ApplicationInventory partial = captured_catalog(false);
    const ApplicationInventory none = empty_application_catalog();
    ApplicationInventory empty_system = complete;
    // A blank system version has no digits, so the system condition cannot be decided.
    empty_system.system_version = "  ";
    ApplicabilityCondition system;
    system.kind = ApplicabilityKind::SystemVersion;
    system.minimum = "10.0.19041";
    ApplicabilityCondition system_old = system;
    system_old.maximum_exclusive = "10.0.20000";
    // app.old lists 1.9 and 2.5, and one version inside the range is enough for Holds. A listed
    // identifier with no versions fails. An installed identifier with no version entry is
    // Undecided, and so is a version text without digits, such as UNKNOWN or beta. The system
    // version 10.0.22631 passes the 10.0.19041 minimum but fails the 10.0.20000 exclusive maximum.
    run({
        {"1.9 and 2.5 in [2.0, 3.0)", version("app.old", "2.0", "3.0"), &complete, nullptr, O::Holds},
        {"3.0 in [2.0, 3.0)", version("app.three", "2.0", "3.0"), &complete, nullptr, O::Fails},
        {"unknown in capitals", version("app.unknown", "2.0", "3.0"), &complete, nullptr, O::Undecided},
        {"no digits", version("app.beta", "2.0", "3.0"), &complete, nullptr, O::Undecided},
        {"no versions listed", version("app.noversions", "2.0", std::nullopt), &complete, nullptr, O::Fails},
        {"installed without a version entry", version("docker", "2.0", std::nullopt), &complete, nullptr,
         O::Undecided},
        {"absent, complete", version("app.none", "2.0", std::nullopt), &complete, nullptr, O::Fails},
        {"absent, incomplete", version("app.none", "2.0", std::nullopt), &partial, nullptr, O::Undecided},
        {"absent, nothing captured", version("app.none", "2.0", std::nullopt), &none, nullptr, O::Undecided},
        {"system version", system, &complete, nullptr, O::Holds},
        {"system version above the range", system_old, &complete, nullptr, O::Fails},
        {"empty system version", system, &empty_system, nullptr, O::Undecided},
    });
}

TEST(Applicability, ProcessRunning) {
    const ApplicationInventory catalog = empty_application_catalog();
    platform::ProcessSnapshot snapshot;
    // One process has only a name and the other also has an executable path, so both forms get
    // indexed.
    snapshot.processes = {{"Code.exe", std::nullopt}, {"Slack", std::filesystem::path("/opt/slack/slack")}};
    const RunningProcessIndex index = applications::build_running_process_index(snapshot);
    using K = ApplicabilityKind;
    // A full path matches by its file name and letter case is ignored, so C:\Tools\Code.exe finds
    // Code.exe and both slack and Slack.app find Slack. Without an index the outcome is Undecided,
    // and an empty name list fails.
    run({
        {"path to an executable", condition(K::ProcessRunning, {"C:\\Tools\\Code.exe"}), &catalog, &index, O::Holds},
        {"bare name", condition(K::ProcessRunning, {"slack"}), &catalog, &index, O::Holds},
        {"app bundle", condition(K::ProcessRunning, {"Slack.app"}), &catalog, &index, O::Holds},
        {"not running", condition(K::ProcessRunning, {"firefox.exe"}), &catalog, &index, O::Fails},
        {"empty list", condition(K::ProcessRunning), &catalog, &index, O::Fails},
        {"no snapshot", condition(K::ProcessRunning, {"code"}), &catalog, nullptr, O::Undecided},
    });
    // process_count counts the snapshot's processes: 2 here.
    EXPECT_EQ(index.process_count, 2u);
}

TEST(Applicability, Combinators) {
    const ApplicationInventory complete = captured_catalog(true);
    const ApplicationInventory none = empty_application_catalog();
    using K = ApplicabilityKind;
    const auto holds = condition(K::ApplicationInstalled, {"docker"});
    const auto fails = condition(K::ApplicationInstalled, {"x"});
    const auto undecided = condition(K::ProcessRunning, {"x"});  // no snapshot
    // AnyOf holds if any child holds, is otherwise Undecided if any child is, and otherwise fails;
    // AllOf mirrors this with Fails winning. Not swaps Holds and Fails and keeps Undecided. An
    // empty AnyOf fails and an empty AllOf holds, so Not of an empty AllOf fails.
    run({
        {"any-of holds wins", combine(K::AnyOf, {undecided, fails, holds}), &complete, nullptr, O::Holds},
        {"any-of undecided", combine(K::AnyOf, {fails, undecided}), &complete, nullptr, O::Undecided},
        {"any-of fails", combine(K::AnyOf, {fails, fails}), &complete, nullptr, O::Fails},
        {"any-of empty", combine(K::AnyOf, {}), &complete, nullptr, O::Fails},
        {"all-of fails wins", combine(K::AllOf, {undecided, fails}), &complete, nullptr, O::Fails},
        {"all-of undecided", combine(K::AllOf, {holds, undecided}), &complete, nullptr, O::Undecided},
        {"all-of holds", combine(K::AllOf, {holds, holds}), &complete, nullptr, O::Holds},
        {"all-of empty", combine(K::AllOf, {}), &complete, nullptr, O::Holds},
        {"not holds", combine(K::Not, {holds}), &complete, nullptr, O::Fails},
        {"not fails", combine(K::Not, {fails}), &complete, nullptr, O::Holds},
        {"not undecided", combine(K::Not, {undecided}), &complete, nullptr, O::Undecided},
        {"not of empty all-of", combine(K::Not, {combine(K::AllOf, {})}), &complete, nullptr, O::Fails},
        {"absent app, nothing captured", fails, &none, nullptr, O::Undecided},
    });
}

TEST(Applicability, RuleConditionsAndRoots) {
    // A real temporary tree lets AnyRootExists probe the file system.
    const sorrelbay::test::TempDir dir;
    const auto present = dir.path() / "present";
    std::filesystem::create_directory(present);
    const ApplicationInventory catalog = captured_catalog(true);

    CompiledCleanupRule rule;
    // One of the three roots exists, so AnyRootExists holds; when no root exists, or there are no
    // roots at all, it fails.
    rule.roots = {dir.path() / "missing", present, dir.path() / "other"};
    rule.applicability = {condition(ApplicabilityKind::AnyRootExists)};
    EXPECT_EQ(evaluate_rule_applicability(catalog, rule, nullptr), O::Holds);

    rule.roots = {dir.path() / "missing", dir.path() / "gone"};
    EXPECT_EQ(evaluate_rule_applicability(catalog, rule, nullptr), O::Fails);
    rule.roots.clear();
    EXPECT_EQ(evaluate_rule_applicability(catalog, rule, nullptr), O::Fails);

    // anyOf(applicationInstalled absent with a complete list; anyRootExists with a root present).
    rule.roots = {present};
    rule.applicability = {combine(ApplicabilityKind::AnyOf, {condition(ApplicabilityKind::ApplicationInstalled, {"x"}),
                                                             condition(ApplicabilityKind::AnyRootExists)})};
    EXPECT_EQ(evaluate_rule_applicability(catalog, rule, nullptr), O::Holds);

    rule.applicability.clear();
    // A rule with no applicability conditions counts as applicable.
    EXPECT_EQ(evaluate_rule_applicability(catalog, rule, nullptr), O::Holds);

    // The first failing condition decides, even after an undecided one.
    rule.applicability = {condition(ApplicabilityKind::ProcessRunning, {"x"}),
                          condition(ApplicabilityKind::ApplicationInstalled, {"x"})};
    EXPECT_EQ(evaluate_rule_applicability(catalog, rule, nullptr), O::Fails);
    // The process probe is reported whenever a ProcessRunning condition appears, even nested under
    // Not and AnyOf; a rule with only root checks does not use it.
    EXPECT_TRUE(rule_applicability_uses_process_probe(rule));
    rule.applicability = {combine(ApplicabilityKind::Not, {combine(ApplicabilityKind::AnyOf,
                                                                   {condition(ApplicabilityKind::ProcessRunning)})})};
    EXPECT_TRUE(rule_applicability_uses_process_probe(rule));
    rule.applicability = {condition(ApplicabilityKind::AnyRootExists)};
    EXPECT_FALSE(rule_applicability_uses_process_probe(rule));
}

TEST(Applicability, PathProbeDoesNotFollowTheFinalLink) {
    const sorrelbay::test::TempDir dir;
    sorrelbay::test::write_file(dir.path() / "file", "x");
    // The probe has three outcomes: Holds when the path is found, and Fails when the path or one
    // of its parents is missing.
    EXPECT_EQ(applicability_path_exists(dir.path() / "file"), O::Holds);
    EXPECT_EQ(applicability_path_exists(dir.path() / "missing"), O::Fails);
    EXPECT_EQ(applicability_path_exists(dir.path() / "missing" / "deeper"), O::Fails);
#if !defined(_WIN32)
    // The link's target does not exist but the link itself does, so the probe holds without
    // following the final link.
    std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
    EXPECT_EQ(applicability_path_exists(dir.path() / "dangling"), O::Holds);
    // Below a file the system answers "not a directory": neither found nor known missing.
    EXPECT_EQ(applicability_path_exists(dir.path() / "file" / "x"), O::Undecided);
#endif
}

TEST(Applicability, PathExistsCompilesThroughTheTemplate) {
    // The fixture maps LOCALAPPDATA into a temporary tree, so the expected path can be built from
    // the fixture itself.
    fixtures::FixtureEnvironment fixture;
    DeclarativeApplicabilitySource source(ApplicabilityKind::AnyOf);
    auto& path = source.items.emplace_back(ApplicabilityKind::PathExists);
    // ${local_app_data} resolves through the environment's LOCALAPPDATA variable, as the expected
    // path shows.
    path.template_text = "${local_app_data}/Tool";
    auto compiled = compile_applicability_condition(fixture.environment(), source, "app.x");
    ASSERT_TRUE(compiled.has_value()) << compiled.error();
    ASSERT_EQ(compiled->items.size(), 1u);
    EXPECT_EQ(compiled->items[0].path, fixture.at("LOCALAPPDATA") / "Tool");

    // With the variable removed, compiling fails, and the error names both the rule and the
    // missing variable.
    fixture.remove("LOCALAPPDATA");
    auto failed = compile_applicability_condition(fixture.environment(), source, "app.x");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(),
              "failed to resolve an applicability path for rule app.x: failed to resolve controlled system path "
              "variable LOCALAPPDATA");
}

TEST(Versions, ComponentsAndComparison) {
    // Components are the runs of digits in the text, whatever separates them, so release2-beta3
    // gives 2 and 3 and a doubled dot adds nothing.
    EXPECT_EQ(collect_version_components("10.0.45"), (std::vector<std::uint64_t>{10, 0, 45}));
    EXPECT_EQ(collect_version_components("release2-beta3"), (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(collect_version_components("1..5"), (std::vector<std::uint64_t>{1, 5}));
    // A run that overflows 64 bits is dropped, not clamped: 18446744073709551615 is kept, and one
    // more gives no component at all.
    EXPECT_EQ(collect_version_components("1.99999999999999999999999.2"), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(collect_version_components("18446744073709551615"), (std::vector<std::uint64_t>{18446744073709551615u}));
    EXPECT_EQ(collect_version_components("18446744073709551616"), (std::vector<std::uint64_t>{}));
    EXPECT_TRUE(collect_version_components("unknown").empty());
    // Missing trailing components count as zero, so 1.2 equals 1.2.0 and an empty text equals 0;
    // components compare as numbers, so 1.10 is greater than 1.9.
    EXPECT_EQ(compare_dotted_versions("1.2", "1.2.0"), VersionOrder::Equal);
    EXPECT_EQ(compare_dotted_versions("1.10", "1.9"), VersionOrder::Greater);
    EXPECT_EQ(compare_dotted_versions("", "0"), VersionOrder::Equal);
    // A version equal to the minimum is inside the range. A version text with no digits is
    // Undecided, but a bound with no digits counts as 0.
    EXPECT_EQ(version_in_range("2.0", std::string("2.0"), std::string("3.0")), O::Holds);
    EXPECT_EQ(version_in_range("1.9", std::string("2.0"), std::nullopt), O::Fails);
    EXPECT_EQ(version_in_range("  ", std::nullopt, std::nullopt), O::Undecided);
    EXPECT_EQ(version_in_range("Unknown", std::nullopt, std::nullopt), O::Undecided);
    EXPECT_EQ(version_in_range(" unknown", std::nullopt, std::nullopt), O::Undecided);  // no digits either
    EXPECT_EQ(version_in_range("5", std::string("beta"), std::nullopt), O::Holds);  // a bound without digits is 0
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::rules
