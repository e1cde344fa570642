// Measuring root tasks on real fixture trees: exact bytes and file counts per rule, nested roots
// owned by the deeper rule, links and staging directories never entered, excluded directories
// left out, and the aggregate fast path with its fallback.

#include "core/cleanup/scan/root_task_measurement.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/cleanup/rules/scan_plan.hpp"
#include "core/cleanup/scan/scan_scheduler.hpp"
#include "support/sandbox.hpp"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace sorrelbay::core::cleanup {
namespace {

namespace fs = std::filesystem;
using rules::CleanupRuleCategory;
using rules::CompiledCleanupRule;
using rules::CompiledMatcher;
using rules::CompiledMatcherKind;

// Builds a compiled rule with a single root; the default matcher is what the match-all tests below
// rely on to take every file under the root.
CompiledCleanupRule rule_of(std::string id, fs::path root, CleanupRuleCategory category = CleanupRuleCategory::Application,
                            CompiledMatcher matcher = {}) {
    CompiledCleanupRule rule;
    rule.id = std::move(id);
    rule.roots = {std::move(root)};
    rule.category = category;
    rule.matcher = std::move(matcher);
    rule.evidence = "evidence";
    rule.verified_at = "2026-01-01";
    return rule;
}

// Every rule is marked as applying. A failed compile is reported as a test failure with its
// message and yields an empty plan, so the test's later checks fail instead of reading an absent
// value.
rules::ScanPlan plan_of(std::vector<CompiledCleanupRule> rules) {
    std::vector<bool> applies(rules.size(), true);
    auto plan = rules::compile_scan_plan(std::move(rules), applies, {});
    EXPECT_TRUE(plan.has_value()) << (plan ? "" : plan.error());
    return plan ? std::move(*plan) : rules::ScanPlan{};
}

// What one measure call leaves behind: the merged maps, the reporter's scanned items and bytes,
// and how many times the aggregate fast path was tried.
struct Measured {
    TaskMaps maps;
    std::uint64_t items = 0;
    std::uint64_t bytes = 0;
    int aggregate_calls = 0;
};

// Measures every task of the plan into one set of maps.
Measured measure(const rules::ScanPlan& plan, const CleanupExclusions& exclusions = {},
                 CleanupAggregateFunction aggregate = platform_cleanup_aggregate()) {
    Measured out;
    // One reporter and one cancel flag serve every task, so items and bytes cover the whole plan.
    ScanProgressReporter reporter(1, nullptr, plan.rules.size());
    std::atomic<bool> cancel{false};
    // Counts each fast-path attempt before forwarding to the given aggregate; zero calls means
    // every task was walked entry by entry.
    CleanupAggregateFunction counting = [&](const fs::path& root, const util::CancellationCheck& check,
                                            const platform::DirectoryAggregateProgress& progress) {
        ++out.aggregate_calls;
        return aggregate(root, check, progress);
    };
    // All tasks write into the same maps, so a rule met by several tasks adds up across them.
    for (const auto& task : plan.root_tasks) {
        const MeasurementContext context{task,      plan.rules, reporter, cancel, exclusions,
                                         platform::system_deletion_file_system(), counting};
        aggregate_directory_totals(context, out.maps);
    }
    // The reporter counts every file scanned, owned by a rule or not, so these can exceed the sum
    // of the rule totals.
    out.items = reporter.items_scanned();
    out.bytes = reporter.bytes_scanned();
    return out;
}

void put_file(const fs::path& path, std::string_view contents) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    test::write_file(path, contents);
}

// A rule with no entry in the map reads as all-zero totals, so an untouched rule and one with
// nothing found compare alike.
RuleScanTotals totals_of(const Measured& m, std::uint64_t rule) {
    auto it = m.maps.totals.find(rule);
    return it == m.maps.totals.end() ? RuleScanTotals{} : it->second;
}

TEST(RootTaskMeasurement, NestedRootBelongsToTheDeeperRule) {
    test::TempDir dir;
    const fs::path outer = dir.path() / "cache";
    put_file(outer / "a.bin", std::string(100, 'a'));
    put_file(outer / "sub" / "b.bin", std::string(20, 'b'));
    put_file(outer / "inner" / "c.bin", std::string(7, 'c'));
    put_file(outer / "inner" / "deep" / "d.bin", std::string(3, 'd'));

    const auto plan = plan_of({rule_of("app.outer", outer), rule_of("app.inner", outer / "inner")});
    // The inner root lies under the outer one, so one root task covers both rules.
    ASSERT_EQ(plan.root_tasks.size(), 1u);
    const auto m = measure(plan);
    EXPECT_EQ(m.aggregate_calls, 0);  // two activations: walked
    // Outer keeps a.bin and sub/b.bin, 100 + 20 = 120 bytes in 2 files; the inner tree's 7 + 3 =
    // 10 go to the inner rule only, so the 130 scanned bytes count each file once.
    EXPECT_EQ(totals_of(m, 0), (RuleScanTotals{120, 2, 0}));
    EXPECT_EQ(totals_of(m, 1), (RuleScanTotals{10, 2, 0}));
    EXPECT_EQ(m.items, 4u);
    EXPECT_EQ(m.bytes, 130u);

    // Sources are keyed by the directory holding the files; the outer rule has just two, the root
    // and sub, because inner belongs to the other rule.
    const auto& outer_sources = m.maps.sources.at(0);
    ASSERT_EQ(outer_sources.size(), 2u);
    EXPECT_EQ(outer_sources.at(outer).bytes, 100u);  // files directly in the root are the root's
    EXPECT_EQ(outer_sources.at(outer / "sub").file_count, 1u);
    // Each source also records the newest modification time among its files.
    EXPECT_TRUE(outer_sources.at(outer / "sub").newest_modified_at_ms.has_value());
    const auto& inner_sources = m.maps.sources.at(1);
    // The inner rule's sources split the same way: its root holds 7 bytes and deep the other 3.
    EXPECT_EQ(inner_sources.at(outer / "inner").bytes, 7u);
    EXPECT_EQ(inner_sources.at(outer / "inner" / "deep").bytes, 3u);
}

TEST(RootTaskMeasurement, WholeRootOfOneMatchAllRuleTakesTheAggregate) {
    test::TempDir dir;
    const fs::path root = dir.path() / "logs";
    put_file(root / "one.log", std::string(11, 'x'));
    put_file(root / "old" / "two.log", std::string(22, 'y'));
    const auto m = measure(plan_of({rule_of("app.logs", root)}));
    // A single rule matching everything over its whole root is measured by one aggregate call: 11
    // + 22 = 33 bytes in 2 files.
    EXPECT_EQ(m.aggregate_calls, 1);
    EXPECT_EQ(totals_of(m, 0), (RuleScanTotals{33, 2, 0}));
    EXPECT_EQ(m.items, 2u);
    EXPECT_EQ(m.bytes, 33u);
    // The aggregate still breaks the total down per directory, as the walk would.
    EXPECT_EQ(m.maps.sources.at(0).at(root / "old").bytes, 22u);
}

TEST(RootTaskMeasurement, FailedAggregateIsRolledBackAndWalked) {
    test::TempDir dir;
    const fs::path root = dir.path() / "logs";
    put_file(root / "one.log", std::string(11, 'x'));
    put_file(root / "two.log", std::string(4, 'x'));
    // Fails after reporting progress, so the fallback walk has to start from counts with that
    // progress taken back.
    CleanupAggregateFunction failing = [](const fs::path& path, const util::CancellationCheck&,
                                          const platform::DirectoryAggregateProgress& progress) {
        progress(path, 500, 9000);  // provisional counts that must not survive
        return platform::DirectoryAggregateResult(
            Unexpected(platform::DirectoryAggregateError::failed("volume went away")));
    };
    const auto m = measure(plan_of({rule_of("app.logs", root)}), {}, failing);
    // The failed attempt is not retried; the walk's 11 + 4 = 15 bytes in 2 files are the only
    // counts left, in the totals and the reporter alike.
    EXPECT_EQ(m.aggregate_calls, 1);
    EXPECT_EQ(totals_of(m, 0), (RuleScanTotals{15, 2, 0}));
    EXPECT_EQ(m.items, 2u);
    EXPECT_EQ(m.bytes, 15u);
}

TEST(RootTaskMeasurement, ExclusionsAreLeftOutUncounted) {
    test::TempDir dir;
    const fs::path root = dir.path() / "cache";
    put_file(root / "keep" / "k.bin", std::string(50, 'k'));
    put_file(root / "take.bin", std::string(5, 't'));
    CleanupExclusions below;
    below.roots = {root / "keep"};
    // With keep excluded, only take.bin is charged, and k.bin is not even counted as scanned.
    const auto m = measure(plan_of({rule_of("app.cache", root)}), below);
    EXPECT_EQ(m.aggregate_calls, 0);  // an exclusion below the root rules out the fast path
    EXPECT_EQ(totals_of(m, 0), (RuleScanTotals{5, 1, 0}));
    EXPECT_EQ(m.items, 1u);

    CleanupExclusions whole;
    whole.roots = {root};
    // Excluding the root itself leaves no entry for the rule at all rather than a zeroed one, and
    // nothing is scanned.
    const auto none = measure(plan_of({rule_of("app.cache", root)}), whole);
    EXPECT_TRUE(none.maps.totals.empty());
    EXPECT_EQ(none.items, 0u);
}

TEST(RootTaskMeasurement, UnownedFilesAreScannedButNotCharged) {
    test::TempDir dir;
    const fs::path root = dir.path() / "cache";
    put_file(root / "match.tmp", std::string(8, 'm'));
    put_file(root / "other.dat", std::string(30, 'o'));
    CompiledMatcher ext;
    ext.kind = CompiledMatcherKind::ExtensionIn;
    ext.values = {"tmp"};
    // Only .tmp files belong to the rule.
    const auto m = measure(plan_of({rule_of("app.tmp", root, CleanupRuleCategory::Application, ext)}));
    // A matcher narrower than match-all rules out the fast path, so the root is walked.
    EXPECT_EQ(m.aggregate_calls, 0);
    EXPECT_EQ(totals_of(m, 0), (RuleScanTotals{8, 1, 0}));
    // Both files are scanned, 8 + 30 = 38 bytes, but the rule is charged only the 8 of match.tmp.
    EXPECT_EQ(m.items, 2u);
    EXPECT_EQ(m.bytes, 38u);
}

TEST(RootTaskMeasurement, StagingDirectoriesAreNeverMeasured) {
    test::TempDir dir;
    const fs::path root = dir.path() / "cache";
    put_file(root / "a.bin", std::string(6, 'a'));
    // A file named target inside a directory with the staging name; its 900 bytes must show in
    // neither the totals nor the scanned items.
    put_file(root / ".sorrelbay-delete-77-1" / "target", std::string(900, 's'));
    CompiledMatcher ext;
    ext.kind = CompiledMatcherKind::ExtensionIn;
    ext.values = {"bin"};
    const auto m = measure(plan_of({rule_of("app.bin", root, CleanupRuleCategory::Application, ext)}));
    EXPECT_EQ(totals_of(m, 0), (RuleScanTotals{6, 1, 0}));
    EXPECT_EQ(m.items, 1u);
}

TEST(RootTaskMeasurement, EmptyDirectoriesOfDirectoryOwningRulesAreRecorded) {
    test::TempDir dir;
    const fs::path root = dir.path() / "custom";
    fs::create_directories(root / "empty1");
    fs::create_directories(root / "full");
    put_file(root / "full" / "f.txt", "abc");
    auto rule = rule_of("custom.mine", root, CleanupRuleCategory::Custom);
    // Marking the rule as owning directories lets empty directories be recorded for it.
    rule.owns_directories = true;
    const auto m = measure(plan_of({rule}));
    EXPECT_EQ(m.aggregate_calls, 0);  // a directory-owning rule is walked
    EXPECT_EQ(totals_of(m, 0), (RuleScanTotals{3, 1, 0}));
    // Only empty1 is recorded: full holds f.txt and the root holds entries, so neither is empty.
    const auto& empties = m.maps.empty_directories.at(0);
    ASSERT_EQ(empties.size(), 1u);
    EXPECT_TRUE(empties.contains(root / "empty1"));
}

TEST(RootTaskMeasurement, MissingRootContributesNothing) {
    test::TempDir dir;
    // A root that does not exist yields no totals entry and scans nothing.
    const auto m = measure(plan_of({rule_of("app.none", dir.path() / "absent")}));
    EXPECT_TRUE(m.maps.totals.empty());
    EXPECT_EQ(m.items, 0u);
}

TEST(RootTaskMeasurement, CancelledBeforeStartMeasuresNothing) {
    test::TempDir dir;
    const fs::path root = dir.path() / "cache";
    put_file(root / "x" / "a.bin", "aaaa");
    const auto plan = plan_of({rule_of("app.a", root), rule_of("app.b", root / "x")});
    ScanProgressReporter reporter(1, nullptr, 2);
    // The flag is already set when the task starts, so neither rule it covers, outer or inner,
    // gets a totals entry and no file is scanned.
    std::atomic<bool> cancel{true};
    TaskMaps maps;
    const CleanupExclusions none;
    const MeasurementContext context{plan.root_tasks.front(), plan.rules, reporter, cancel, none,
                                     platform::system_deletion_file_system(), platform_cleanup_aggregate()};
    aggregate_directory_totals(context, maps);
    EXPECT_TRUE(maps.totals.empty());
    EXPECT_EQ(reporter.items_scanned(), 0u);
}

#if !defined(_WIN32)
TEST(RootTaskMeasurement, LinksAreChargedAsSkippedAndNeverFollowed) {
    test::TempDir dir;
    const fs::path root = dir.path() / "cache";
    const fs::path outside = dir.path() / "elsewhere";
    put_file(outside / "big.bin", std::string(4096, 'z'));
    put_file(root / "real.bin", std::string(9, 'r'));
    std::error_code ec;
    fs::create_directory_symlink(outside, root / "dirlink", ec);
    ASSERT_FALSE(ec);
    fs::create_symlink(outside / "big.bin", root / "filelink", ec);
    ASSERT_FALSE(ec);
    // Two rules so the walk (not the aggregate) meets the links.
    const auto plan = plan_of({rule_of("app.cache", root), rule_of("app.sub", root / "sub")});
    // Both links count as skipped entries, and the 4096 bytes behind them never reach the rule or
    // the reporter: only real.bin's 9 bytes do.
    const auto m = measure(plan);
    EXPECT_EQ(totals_of(m, 0), (RuleScanTotals{9, 1, 2}));
    EXPECT_EQ(m.bytes, 9u);
    // The aggregate does not follow them either.
    const auto fast = measure(plan_of({rule_of("app.cache", root)}));
    // With one match-all rule the same root goes through the aggregate, which also charges only
    // real.bin.
    EXPECT_EQ(fast.aggregate_calls, 1);
    EXPECT_EQ(totals_of(fast, 0).bytes, 9u);
    EXPECT_EQ(totals_of(fast, 0).file_count, 1u);
}

TEST(RootTaskMeasurement, UnreadableDirectoryCountsOneSkippedAndIsNotEmpty) {
    // Root bypasses the mode bits, so the directory would stay readable and the case could not
    // arise.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    test::TempDir dir;
    const fs::path root = dir.path() / "custom";
    fs::create_directories(root / "locked");
    put_file(root / "a.txt", "12345");
    // Removing all permissions makes the locked directory unreadable to the walk.
    fs::permissions(root / "locked", fs::perms::none);
    auto rule = rule_of("custom.mine", root, CleanupRuleCategory::Custom);
    rule.owns_directories = true;
    const auto m = measure(plan_of({rule}));
    // Permissions are restored before any expectation, so the temporary tree can be removed even
    // if one fails.
    fs::permissions(root / "locked", fs::perms::owner_all);
    // a.txt's 5 bytes in one file, plus one skipped entry for the directory that could not be
    // read.
    EXPECT_EQ(totals_of(m, 0), (RuleScanTotals{5, 1, 1}));
    // The unreadable directory is not reported as empty, and the root has a file, so the rule gets
    // no empty-directory entry.
    EXPECT_FALSE(m.maps.empty_directories.contains(0));
}
TEST(RootTaskMeasurement, DeepTreeIsWalkedWithoutRecursionOrLostSiblings) {
    // Deeper than the window of open directories, so the walk must come back to closed ones.
    test::TempDir dir;
    const fs::path root = dir.path() / "deep";
    fs::path level = root;
    constexpr int kDepth = 130;
    for (int i = 0; i < kDepth; ++i) {
        put_file(level / "a.bin", "1");
        // Each level holds two files beside the next level d, so any file missed once the walk
        // returns to a closed directory would show in the counts.
        put_file(level / "z.bin", "22");
        level /= "d";
    }
    // The last level is an empty directory, adding nothing to the counts.
    fs::create_directories(level);
    CompiledMatcher ext;
    ext.kind = CompiledMatcherKind::ExtensionIn;
    ext.values = {"bin"};
    const auto m = measure(plan_of({rule_of("app.deep", root, CleanupRuleCategory::Application, ext)}));
    EXPECT_EQ(m.aggregate_calls, 0);
    // Each of the 130 levels adds 1 + 2 = 3 bytes in 2 files: 390 bytes in 260 files.
    EXPECT_EQ(totals_of(m, 0), (RuleScanTotals{3 * kDepth, 2 * kDepth, 0}));
    EXPECT_EQ(m.items, 2u * kDepth);
}
#endif

#if !defined(_WIN32)
// A hard-linked file gives its bytes back only with its last link: the scan counts it once when
// every link lies in the rule's roots (two roots of one rule too), and not at all while a link
// lies outside them, through the aggregate and through the walk alike.
TEST(RootTaskMeasurement, HardLinkedFilesCountOnceAndOnlyWithEveryLinkInTheRulesRoots) {
    test::TempDir dir;
    const fs::path target = dir.path() / "target";
    const fs::path other = dir.path() / "other-cache";
    put_file(target / "debug" / "deps" / "app-1a2b", std::string(1000, 'a'));
    // Both links of this 1000-byte file lie inside target.
    fs::create_hard_link(target / "debug" / "deps" / "app-1a2b", target / "debug" / "app");
    put_file(target / "stored", std::string(300, 's'));
    // The 300-byte file has a second link outside target, so the target rule must not charge it.
    fs::create_hard_link(target / "stored", dir.path() / "store");
    put_file(other / "shared", std::string(50, 'x'));
    // Likewise this 50-byte file, whose first link lies in other.
    fs::create_hard_link(other / "shared", target / "shared");
    // An empty directory to serve as the root of a second rule, which forces the walk below.
    fs::create_directories(target / "nested");

    const auto fast = measure(plan_of({rule_of("app.target", target)}));
    EXPECT_EQ(fast.aggregate_calls, 1);
    // Four link entries count as files, but only the 1000 bytes of the file wholly inside target
    // are charged, once, though met twice.
    EXPECT_EQ(totals_of(fast, 0), (RuleScanTotals{1000, 4, 0}));
    // Charged to debug, the smaller of the two sources that hold its links, debug/deps being the
    // other.
    EXPECT_EQ(fast.maps.sources.at(0).at(target / "debug").bytes, 1000u);
    const auto walked = measure(plan_of({rule_of("app.target", target), rule_of("app.nested", target / "nested")}));
    EXPECT_EQ(walked.aggregate_calls, 0);
    EXPECT_EQ(totals_of(walked, 0), (RuleScanTotals{1000, 4, 0}));
    EXPECT_EQ(walked.maps.sources.at(0).at(target / "debug").bytes, 1000u);

    auto both = rule_of("app.both", target);
    both.roots.push_back(other);
    const auto plan = plan_of({both});
    // Each root of the rule becomes its own task, so the shared file's two links are met by
    // different tasks.
    ASSERT_EQ(plan.root_tasks.size(), 2u);
    ScanProgressReporter reporter(1, nullptr, plan.rules.size());
    const auto scanned = run_scan_scheduler(plan, reporter, util::make_cancel_flag(), 2, CleanupExclusions{});
    ASSERT_TRUE(scanned.has_value()) << scanned.error();
    // With other also a root, the 50-byte file's links both lie in the rule: 1000 + 50 = 1050
    // bytes over 5 link entries, while stored's 300 stays uncharged.
    EXPECT_EQ(scanned->totals[0], (RuleScanTotals{1050, 5, 0}));
    std::uint64_t source_bytes = 0;
    for (const auto& [path, source] : scanned->sources[0]) source_bytes += source.bytes;
    // The per-source bytes sum to the total, so each file counted once is charged to one source
    // only.
    EXPECT_EQ(source_bytes, 1050u);
}
#endif

TEST(ScanMeasurementsMerge, SourcesSumAndEmptyDirectoriesKeepFirstUnderTheCap) {
    SourceMap into{{"/r/a", SourceTotals{100, 1, 1}}};
    // For /r/a the first field keeps 100 where the incoming one is empty, the second, 1 against
    // UINT64_MAX, ends at UINT64_MAX rather than wrapping to 0, and the third sums 1 + 2 = 3; /r/b
    // is new and taken as it is.
    merge_source_map(into, SourceMap{{"/r/a", SourceTotals{std::nullopt, UINT64_MAX, 2}}, {"/r/b", SourceTotals{5, 3, 1}}});
    EXPECT_EQ(into.at("/r/a"), (SourceTotals{100, UINT64_MAX, 3}));
    EXPECT_EQ(into.at("/r/b"), (SourceTotals{5, 3, 1}));

    RuleScanTotals totals;
    EmptyDirectoryMap empties{{"/r/e", DirectoryIdentity{1, 1}}};
    // A path already present keeps its first identity; the incoming one for the same path is
    // dropped.
    merge_empty_directory_map(empties, EmptyDirectoryMap{{"/r/e", DirectoryIdentity{2, 2}}}, totals);
    EXPECT_EQ(empties.at("/r/e"), (DirectoryIdentity{1, 1}));
    EmptyDirectoryMap many;
    for (std::size_t i = 0; i < kEmptyDirectoryLimit + 3; ++i) {
        many.emplace("/r/d" + std::to_string(i), DirectoryIdentity{0, i});
    }
    // empties holds one entry, so only limit - 1 of the limit + 3 new ones fit; the other 4 are
    // counted as skipped.
    merge_empty_directory_map(empties, many, totals);
    EXPECT_EQ(empties.size(), kEmptyDirectoryLimit);
    EXPECT_EQ(totals.skipped_count, 4u);
}

// Files linked from two roots of a rule, met by two tasks under sources met in other orders (and
// in no path order): merged either way round, each file met at both links counts once, in the
// smaller source path.
TEST(ScanMeasurementsMerge, LinkedFilesCountOnceInTheSmallestSourceWhicheverTaskMergesFirst) {
    constexpr std::uint64_t kFiles = 3000;
    // The first task meets every file, under "/r/b0".."/r/b6"; the second the even ones only,
    // under "/r/a4".."/r/a0".
    const auto task = [&](bool first) {
        TaskMaps maps;
        for (std::uint64_t i = 0; i < kFiles; ++i) {
            if (!first && i % 2 != 0) continue;
            // Both tasks spread the files over sources in orders unrelated to the paths.
            const fs::path source = first ? "/r/b" + std::to_string(i % 7) : "/r/a" + std::to_string(4 - i % 5);
            // Each file i has identity (1, i), i + 1 bytes and a link count of 2.
            add_file_bytes(maps, 0, source, platform::EntryIdentity{1, i}, i + 1, 2);
        }
        return maps;
    };
    std::vector<SourceMap> merged;
    for (const bool first_task_first : {true, false}) {
        LinkedFileMap rule;
        RuleScanTotals totals;
        SourceMap sources;
        for (const bool first : {first_task_first, !first_task_first}) {
            TaskMaps maps = task(first);
            // A task alone charges nothing for these files; their bytes wait for the merge that
            // can see both links.
            EXPECT_EQ(maps.totals[0].bytes, 0u);
            // Only even files are met by both tasks and so at both links; each odd file is met
            // once and never charged.
            merge_linked_files(rule, std::move(maps.linked_files[0]), totals, sources);
        }
        EXPECT_EQ(totals.bytes, (kFiles / 2) * (kFiles / 2));  // 1 + 3 + ... + (kFiles - 1)
        merged.push_back(sources);
    }
    // Either merge order gives the same sources.
    EXPECT_EQ(merged[0], merged[1]);
    ASSERT_EQ(merged[0].size(), 5u);
    // Every counted file goes to its /r/a source, which sorts before any /r/b; 4 - i % 5 takes all
    // five values over the even files, hence five sources starting at /r/a0.
    EXPECT_EQ(merged[0].begin()->first, fs::path("/r/a0"));
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
