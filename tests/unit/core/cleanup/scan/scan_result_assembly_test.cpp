// Scan result assembly: row status and selectability, totals that saturate, row order, group
// counts, icons, the finished line; and the two helpers it leans on, source samples and applicability
// names.

#include "core/cleanup/scan/scan_result_assembly.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/cleanup/requests/applicability_names.hpp"
#include "core/cleanup/scan/source_samples.hpp"
#include "support/log_capture.hpp"

namespace sorrelbay::core::cleanup {
namespace {

using rules::ApplicabilityCondition;
using rules::ApplicabilityKind;
using rules::CleanupRuleCategory;
using rules::CompiledCleanupRule;

// Tests assemble_scan_result, which combines compiled rules, per-rule measurements, applicability
// flags, a running-process index, prebuilt cleaner rows and an application catalog into one scan
// result and one cleanup_scan_finished log line. rule_row_status is first checked alone for its
// order of precedence. Then a six-rule run checks row order, status, selectability, saturating
// totals, icons and the log fields, and a near-empty input checks the defaults.
// select_source_samples and collect_applicability_condition_names are tested at the end with their
// own inputs.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Only id, category and risk are set; every other field keeps its default unless a test overrides
// it, as rules[4] does below.
CompiledCleanupRule rule_of(std::string id, CleanupRuleCategory category, rules::SourceRisk risk) {
    CompiledCleanupRule rule;
    rule.id = std::move(id);
    rule.category = category;
    rule.risk = risk;
    return rule;
}

TEST(RuleRowStatus, FirstMatchingLineWins) {
    struct Case {
        bool available;
        std::uint64_t bytes;
        bool running;
        std::uint64_t skipped;
        RuleScanStatus expected;
    };
    // Each case differs from the next in the input that decides it. Unavailable beats everything,
    // then a running app, then bytes (which beat skipped entries), then skipped entries, and
    // otherwise clean.
    const Case cases[] = {
        {false, 10, true, 3, RuleScanStatus::notApplicable},
        {true, 10, true, 0, RuleScanStatus::requiresClose},
        {true, 10, false, 5, RuleScanStatus::found},
        {true, 0, false, 3, RuleScanStatus::limited},
        {true, 0, false, 0, RuleScanStatus::clean},
    };
    for (const auto& c : cases) {
        // The streamed inputs name the failing case, because the loop has no index to print.
        EXPECT_EQ(rule_row_status(c.available, c.bytes, c.running, c.skipped), c.expected)
            << c.available << " " << c.bytes << " " << c.running << " " << c.skipped;
    }
}

TEST(ScanResultAssembly, RowsTotalsAndFinishedLine) {
    std::vector<CompiledCleanupRule> rules{
        rule_of("dev.big", CleanupRuleCategory::Development, rules::SourceRisk::Safe),
        rule_of("dev.huge", CleanupRuleCategory::Development, rules::SourceRisk::Safe),
        rule_of("app.limited", CleanupRuleCategory::Application, rules::SourceRisk::Safe),
        rule_of("app.absent", CleanupRuleCategory::Application, rules::SourceRisk::Safe),
        rule_of("browser.busy", CleanupRuleCategory::Browser, rules::SourceRisk::Recoverable),
        rule_of("app.clean", CleanupRuleCategory::Application, rules::SourceRisk::Safe),
    };
    // browser.busy needs its app closed and lists two processes, but only one of them appears in
    // the index below.
    rules[4].requires_app_close = true;
    rules[4].required_stopped_processes = {"Browser.exe", "other.exe"};
    // Each totals entry starts with bytes; its third value drives limited status and
    // warning_count.
    auto m = ScanMeasurements::zeroed(rules.size());
    // kMax - 5 plus dev.huge's 100 overflows, so safe_bytes and reclaimable_bytes must clamp at
    // kMax. dev.huge's third value of kMax likewise pins warning_count at kMax even with
    // app.limited's 3 added.
    m.totals[0] = {kMax - 5, 1, 0};
    m.totals[1] = {100, 2, kMax};
    // No bytes but 3 skipped, so app.limited becomes limited and is not selectable.
    m.totals[2] = {0, 0, 3};
    // app.absent has bytes, but its applicable flag is false, so it ends up notApplicable and is
    // the one filtered rule.
    m.totals[3] = {50, 1, 0};
    m.totals[4] = {70, 1, 0};
    m.elapsed_ms[0] = 12;
    // Only dev.big gets a source entry, so only its row carries a sample.
    m.sources[0]["/r/a"] = SourceTotals{std::nullopt, 10, 1};

    rules::RunningProcessIndex index;
    // The index holds lowercase names, yet the row reports Browser.exe as the rule spells it.
    // Matching therefore ignores case, and other.exe, which is missing from the index, is left
    // out.
    index.executable_names = {"browser.exe", "browser"};
    index.process_count = 9;

    RuleScanResult cleaner;
    cleaner.rule_id = "special.limited";
    cleaner.group = RuleGroup::ai;
    // Cleaner rows come in already built and are appended after the six rule rows, which gives 8
    // rows. They also feed the cleaner_* counts in the log line.
    cleaner.status = RuleScanStatus::limited;
    cleaner.available = true;
    RuleScanResult cleaner_found = cleaner;
    cleaner_found.rule_id = "special.found";
    cleaner_found.status = RuleScanStatus::found;
    cleaner_found.bytes = 7;
    cleaner_found.selectable = true;
    cleaner_found.risk = RuleRisk::recoverable;

    ScanAssemblyInput input;
    input.operation_id = 5;
    input.rules = rules;
    input.measurements = &m;
    input.applicable = {true, true, true, false, true, true};
    input.process_index = &index;
    input.cleaner_rows = {cleaner, cleaner_found};
    // The result's elapsed_ms comes from this callback, not from the per-rule times such as
    // elapsed_ms[0].
    input.scan_elapsed_ms = [] { return std::uint64_t{321}; };
    // The icons come from the running processes of the rows and what the catalog knows of them.
    applications::PlatformApplicationInventory inventory;
    inventory.applications.resize(2);
    inventory.applications[0].name = "Browser";
    inventory.applications[0].executables = {"Browser.exe"};
    inventory.applications[0].icon_path = std::filesystem::path("browser.ico");
    // Other has no executables, so it gives no icon: the icon count stays at 1 while the inventory
    // count is 2.
    inventory.applications[1].name = "Other";
    const auto catalog = applications::build_application_catalog(inventory, true);
    input.catalog = &catalog;

    // Captures lines at info level so that the finished line can be matched below.
    test::LogCapture logs("info");
    const auto result = assemble_scan_result(std::move(input));
    // Rule rows keep the input order of the rules, and the two cleaner rows follow them.
    ASSERT_EQ(result.rules.size(), 8u);
    EXPECT_EQ(result.rules[0].rule_id, "dev.big");
    EXPECT_EQ(result.rules[6].rule_id, "special.limited");  // cleaner rows after the rule rows
    EXPECT_EQ(result.rules[0].status, RuleScanStatus::found);
    EXPECT_EQ(result.rules[0].sources.size(), 1u);
    EXPECT_EQ(result.rules[0].scan_elapsed_ms, 12u);
    EXPECT_EQ(result.rules[2].status, RuleScanStatus::limited);
    EXPECT_FALSE(result.rules[2].selectable);
    EXPECT_EQ(result.rules[3].status, RuleScanStatus::notApplicable);
    EXPECT_FALSE(result.rules[3].selectable);
    EXPECT_EQ(result.rules[4].status, RuleScanStatus::requiresClose);
    // requiresClose stays selectable, unlike the limited and notApplicable rows above.
    EXPECT_TRUE(result.rules[4].selectable);
    EXPECT_EQ(result.rules[4].running_processes, std::vector<std::string>{"Browser.exe"});
    EXPECT_EQ(result.rules[4].group, RuleGroup::browser);
    EXPECT_EQ(result.rules[5].status, RuleScanStatus::clean);

    EXPECT_EQ(result.warning_count, kMax);      // skipped counts saturate
    EXPECT_EQ(result.safe_bytes, kMax);         // dev.big + dev.huge saturate
    EXPECT_EQ(result.reclaimable_bytes, kMax);
    EXPECT_EQ(result.filtered_rule_count, 1u);
    // Five applicable rules plus two available cleaner rows give 7.
    EXPECT_EQ(result.applicable_rule_count, 7u);
    EXPECT_EQ(result.inventory_process_count, 9u);
    EXPECT_EQ(result.elapsed_ms, 321u);
    ASSERT_EQ(result.application_icons.size(), 1u);
    EXPECT_EQ(result.application_icons[0].process_name, "Browser.exe");
    EXPECT_EQ(result.application_icons[0].icon_path, "browser.ico");
    EXPECT_EQ(result.inventory_application_count, 2u);
    EXPECT_EQ(result.schema_version, "1.9");

    const auto lines = logs.matching({"cleanup_scan_finished"});
    ASSERT_EQ(lines.size(), 1u);
    // The fields are matched as one run of text, so their order and spacing are checked too. In
    // this run, found_count and the group counts cover dev.big, dev.huge, browser.busy and
    // special.found, which explains ai:1 rather than 2.
    EXPECT_NE(lines[0].find("operation_id=5 rule_count=8 custom_rule_count=0 include_standard_rules=true "
                            "applicable_rule_count=7 filtered_rule_count=1 found_count=4 clean_count=1 "
                            "truncated_source_rule_count=0 result_group_counts=ai:1,browser:1,development:2 "),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("cleaner_count=2 cleaner_ready_count=1 cleaner_limited_count=1 "
                            "cleaner_not_applicable_count=0"),
              std::string::npos);
    EXPECT_NE(lines[0].find("application_icon_count=1 elapsed_ms=321"), std::string::npos);
}

TEST(ScanResultAssembly, NoIndexMeansNoRequiresCloseAndNoRowsMeansZeros) {
    std::vector<CompiledCleanupRule> rules{rule_of("app.busy", CleanupRuleCategory::Application, rules::SourceRisk::Safe)};
    rules[0].requires_app_close = true;
    rules[0].required_stopped_processes = {"app.exe"};
    auto m = ScanMeasurements::zeroed(1);
    m.totals[0].bytes = 5;
    ScanAssemblyInput input;
    input.rules = rules;
    input.measurements = &m;
    input.applicable = {true};
    const auto result = assemble_scan_result(std::move(input));
    // Without a process index the close requirement is not checked, so 5 bytes make the row plain
    // found with no processes listed.
    EXPECT_EQ(result.rules[0].status, RuleScanStatus::found);
    EXPECT_TRUE(result.rules[0].running_processes.empty());
    EXPECT_EQ(result.inventory_process_count, 0u);
    EXPECT_EQ(result.inventory_application_count, 0u);  // no catalog: the empty one
    EXPECT_TRUE(result.application_icons.empty());

    // A default-constructed input still assembles: no rows, zero counts and an empty group-count
    // string.
    const auto none = assemble_scan_result(ScanAssemblyInput{});
    EXPECT_TRUE(none.rules.empty());
    EXPECT_EQ(none.warning_count, 0u);
    EXPECT_EQ(none.applicable_rule_count, 0u);
    EXPECT_EQ(result_group_counts(none.rules), "");
}

TEST(SourceSamples, LargestFirstCappedAtTwoHundredFiftySix) {
    SourceMap sources;
    // Sizes cycle from 1 to 7 bytes, so many sources tie and the path tie-break is exercised.
    for (int i = 0; i < 300; ++i) sources["/r/s" + std::to_string(1000 + i)] = SourceTotals{std::nullopt, 1 + static_cast<std::uint64_t>(i % 7), 1};
    // Zero bytes with one file still counts as a source, while the all-default entry does not,
    // which makes source_count 301 and not 302.
    sources["/r/zero-bytes-one-file"] = SourceTotals{std::nullopt, 0, 1};
    sources["/r/nothing"] = SourceTotals{};
    const auto selection = select_source_samples(sources);
    EXPECT_EQ(selection.source_count, 301u);
    EXPECT_TRUE(selection.sources_truncated);
    ASSERT_EQ(selection.samples.size(), kSourceSampleLimit);
    for (std::size_t i = 1; i < selection.samples.size(); ++i) {
        const auto& a = selection.samples[i - 1];
        const auto& b = selection.samples[i];
        // Samples are ordered by bytes descending, then by path ascending among equal sizes.
        EXPECT_TRUE(a.bytes > b.bytes || (a.bytes == b.bytes && a.path < b.path));
    }

    SourceMap exact;
    // Exactly 256 sources fit the limit, so nothing is marked truncated.
    for (int i = 0; i < 256; ++i) exact["/r/e" + std::to_string(i)] = SourceTotals{std::nullopt, 1, 1};
    EXPECT_FALSE(select_source_samples(exact).sources_truncated);
    // /r/b has no bytes but has one file and a modified time, so it is kept; /r/a has neither
    // bytes nor files, so it is dropped.
    SourceMap small{{"/r/b", SourceTotals{5, 0, 1}}, {"/r/a", SourceTotals{std::nullopt, 0, 0}}};
    const auto kept = select_source_samples(small);
    ASSERT_EQ(kept.samples.size(), 1u);
    EXPECT_EQ(kept.samples[0].modified_at_ms, std::optional<std::uint64_t>(5));
}

TEST(ApplicabilityNames, SortedCaseInsensitiveWithoutNotBranches) {
    ApplicabilityCondition installed;
    installed.kind = ApplicabilityKind::ApplicationInstalled;
    installed.texts = {"b", "a", "B"};
    ApplicabilityCondition hidden;
    hidden.kind = ApplicabilityKind::ApplicationInstalled;
    hidden.texts = {"c"};
    ApplicabilityCondition negated;
    negated.kind = ApplicabilityKind::Not;
    negated.items = {hidden};
    ApplicabilityCondition all;
    all.kind = ApplicabilityKind::AllOf;
    all.items = {installed, negated};
    ApplicabilityCondition version;
    version.kind = ApplicabilityKind::ApplicationVersion;
    version.identifier = "Ab";
    // b and B collapse into one name and the result is sorted ignoring case. c is under Not and is
    // left out, while the version condition adds its identifier Ab.
    EXPECT_EQ(collect_applicability_condition_names({all, version}), (std::vector<std::string>{"a", "Ab", "b"}));
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
