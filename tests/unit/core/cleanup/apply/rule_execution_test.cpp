// Rule execution on real temporary trees: exactly the matched, owned, non-excluded entries go;
// links and their targets, FIFOs, excluded and foreign-owned entries stay. The process guard,
// dry runs, failures, access denied and cancellation each end with the status and counts the
// result promises.

#include "core/cleanup/apply/rule_execution.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/cleanup/apply/rule_preflight.hpp"
#include "core/cleanup/apply/rule_root_check.hpp"
#include "core/shared/bounded_log_value.hpp"
#include "platform/build_target.hpp"
#include "support/log_capture.hpp"
#include "support/sandbox.hpp"
#include "unit/core/cleanup/apply/rule_execution_test_support.hpp"
#include "unit/core/filesystem/deletion_test_support.hpp"

#if defined(_WIN32)
#include "support/wine.hpp"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sorrelbay::core::cleanup {
namespace {

namespace fs = std::filesystem;
using rules::CompiledCleanupRule;
using rules::CompiledMatcher;
using rules::CompiledMatcherKind;
using test::extension_matcher;
using test::plan_of;
using test::rule_of;
using test::tree_of;
using Fixture = test::RuleFixture;

TEST(RuleExecution, DeletesExactlyTheMatchedOwnedEntriesOutsideTheExclusions) {
    Fixture f;
    fs::create_directories(f.root / "sub");
    fs::create_directories(f.root / "kept");
    fs::create_directories(f.root / "nested");
    // The matched owned files are "a.tmp" (3 bytes) and "sub/b.tmp" (2 bytes), 5 bytes in all.
    // "kept/c.tmp" is excluded, and "nested/d.tmp" belongs to the second rule.
    test::write_file(f.root / "a.tmp", "aaa");
    test::write_file(f.root / "keep.log", "keep");
    test::write_file(f.root / "sub" / "b.tmp", "bb");
    test::write_file(f.root / "kept" / "c.tmp", "excluded");
    test::write_file(f.root / "nested" / "d.tmp", "other rule");
    // These are targets of the links below and must keep their content.
    test::write_file(f.outside / "target.tmp", "outside");
    fs::create_directories(f.outside / "dir");
    test::write_file(f.outside / "dir" / "inner.tmp", "outside");
#if !defined(_WIN32)
    // A link named ".keep" is unmatched, while "dir-link" leads outside; both must stay.
    fs::create_symlink(f.outside / "target.tmp", f.root / "file-link.keep");
    fs::create_directory_symlink(f.outside / "dir", f.root / "dir-link");
    // The FIFO's ".tmp" name makes the rule select it.
    ASSERT_EQ(::mkfifo((f.root / "pipe.tmp").c_str(), 0600), 0);
#endif
    f.exclusions.roots = {f.root / "kept"};
    // A second rule owns everything below "nested".
    const auto plan = plan_of({rule_of("test.tmp", {f.root}, extension_matcher("tmp")),
                               rule_of("test.nested", {f.root / "nested"}, extension_matcher("tmp"))});
    // The preflight for rule 0 with no selection counts only the two owned, matched, non-excluded
    // files: 5 bytes.
    const auto preflight = measure_rule_preflight(plan, 0, nullptr, f.exclusions);
    ASSERT_TRUE(preflight.has_value());
    EXPECT_EQ(preflight->bytes, 5U);
    EXPECT_EQ(preflight->file_count, 2U);

    std::vector<fs::path> progressed;
    // The third argument, when given, becomes bytes_expected in later tests. Progress fires once
    // per deleted file.
    const auto result = f.run(plan, 0, std::nullopt,
                              [&](util::LazyPath& item, const RuleItemCounters&) { progressed.push_back(item.get()); });
#if defined(_WIN32)
    // No FIFO exists on Windows, so nothing fails.
    EXPECT_EQ(result.status, CleanupActionStatus::completed);
    EXPECT_FALSE(result.reason_code.has_value());
    EXPECT_EQ(result.failed_item_count, 0U);
#else
    // The FIFO the rule selects stays, as a failed item.
    EXPECT_EQ(result.status, CleanupActionStatus::partial);
    EXPECT_EQ(result.reason_code, CleanupReasonCode::itemsSkipped);
    EXPECT_EQ(result.failed_item_count, 1U);
#endif
    EXPECT_EQ(result.released_bytes, 5U);
    EXPECT_EQ(result.bytes_expected, 5U);
    EXPECT_EQ(result.affected_item_count, 2U);
    EXPECT_EQ(progressed.size(), 2U);

    // "sub" went when its last file did.
    std::set<std::string> expected{"keep.log", "kept", "kept/c.tmp", "nested", "nested/d.tmp"};
#if !defined(_WIN32)
    expected.insert({"file-link.keep", "dir-link", "pipe.tmp"});
#endif
    // tree_of lists paths relative to the root, joined with '/'.
    EXPECT_EQ(tree_of(f.root), expected);
    EXPECT_EQ(test::read_file(f.outside / "target.tmp"), "outside");
    EXPECT_EQ(test::read_file(f.outside / "dir" / "inner.tmp"), "outside");
}

// A hard-linked file's data goes with its last link: the rule counts a file linked twice in its
// root once, and one whose data a link outside keeps not at all.
TEST(RuleExecution, HardLinkedFilesAreReleasedOnceWithTheirLastLink) {
    Fixture f;
    fs::create_directories(f.root / "sub");
    // One file's data reached twice inside the root: 4 bytes, released once.
    test::write_file(f.root / "a.tmp", "aaaa");
    fs::create_hard_link(f.root / "a.tmp", f.root / "sub" / "a-again.tmp");
    test::write_file(f.root / "stored.tmp", "stored");
    // A link outside keeps this file's 6 bytes, so deleting it releases nothing.
    fs::create_hard_link(f.root / "stored.tmp", f.outside / "store.bin");
    test::write_file(f.root / "plain.tmp", "p");
    const auto plan = plan_of({rule_of("test.tmp", {f.root}, extension_matcher("tmp"))});
#if !defined(_WIN32)
    // The windows scan keeps listing sizes; the linux one counts what the disk gets back.
    const auto preflight = measure_rule_preflight(plan, 0, nullptr, f.exclusions);
    ASSERT_TRUE(preflight.has_value());
    // The preflight gives 4 + 1 = 5 bytes over four names, with stored.tmp adding none.
    EXPECT_EQ(preflight->bytes, 5U);
    EXPECT_EQ(preflight->file_count, 4U);
#endif

    const auto result = f.run(plan);
    EXPECT_EQ(result.status, CleanupActionStatus::completed);
    EXPECT_EQ(result.released_bytes, 5U);
    EXPECT_EQ(result.bytes_expected, 5U);
    // All four names inside the root are deleted and counted, and the outside link keeps the data.
    EXPECT_EQ(result.affected_item_count, 4U);
    EXPECT_EQ(tree_of(f.root), std::set<std::string>{});
    EXPECT_EQ(test::read_file(f.outside / "store.bin"), "stored");
}

TEST(RuleExecution, AWholeRootRuleDeletesItsRootAtOnce) {
    test::LogCapture logs("info");
    Fixture f;
    fs::create_directories(f.root / "x" / "y");
    test::write_file(f.root / "x" / "y" / "f", "12345");
    test::write_file(f.root / "g", "1");
    // With no matcher given, this whole-root rule holds "x/y/f" (5 bytes) and "g" (1 byte), 6
    // bytes in all.
    auto rule = rule_of("test.whole", {f.root});
    rule.execution_kind = rules::CleanupExecutionKind::DeleteWholeRoot;
    const auto plan = plan_of({rule});
    const auto result = f.run(plan, 0, 6);
    EXPECT_EQ(result.status, CleanupActionStatus::completed);
    EXPECT_EQ(result.released_bytes, 6U);
    EXPECT_EQ(result.bytes_expected, 6U);
    // The root directory itself is gone, not just its contents.
    EXPECT_FALSE(fs::exists(f.root));
    EXPECT_EQ(logs.matching({"cleanup_whole_root_completed", "rule_id=test.whole", "released_bytes=6"}).size(), 1U);
}

// A FIFO: on linux directly, under Wine from the unix side (no Windows call makes one). False
// where neither can.
bool make_fifo(const fs::path& path) {
#if defined(_WIN32)
    // The Wine path may fail to map, and then no FIFO is made.
    const auto unix_path = test::wine_unix_path(path);
    return unix_path && test::run_unix_program("/usr/bin/mkfifo", {*unix_path});
#else
    return ::mkfifo(path.c_str(), 0600) == 0;
#endif
}

// The trailing space ends the logged value, so a path cannot also match the log line of a longer
// path that begins with it.
std::string logged_path(const fs::path& path) { return "path=" + bounded_log_value_of_path(path) + " "; }

// Entries a rule's deletion leaves in place for safety, a user's directory named like a staging
// directory and (on linux) a FIFO, each make the rule partial as one failed item, logged at its
// place with why, whichever way the rule deletes; everything else goes as it would without them.
TEST(RuleExecution, EntriesLeftInPlaceForSafetyAreFailedItems) {
    // Each deletion way gets a fresh fixture and log capture, so counts and log lines never carry
    // over between ways.
    for (const auto& way : test::kDeletionWays) {
        test::LogCapture logs("warn");
        Fixture f;
        fs::create_directories(f.root / ".sorrelbay-delete-1-1");
        test::write_file(f.root / ".sorrelbay-delete-1-1" / "notes.tmp", "mine");
        fs::create_directories(f.root / "sub" / ".sorrelbay-delete-2-2");
        test::write_file(f.root / "sub" / ".sorrelbay-delete-2-2" / "x.tmp", "mine");
        test::write_file(f.root / "a.tmp", "aa");
        test::write_file(f.root / "sub" / "b.tmp", "bbb");
        const fs::path fifo = f.root / "sub" / "pipe.tmp";
        // Under Wine a FIFO cannot be read at all: a failure of another kind, tested below.
        const bool with_fifo = !platform::kWindowsTarget && make_fifo(fifo);

        const auto result = f.run(test::plan_for(way, f.root));
        EXPECT_EQ(result.status, CleanupActionStatus::partial) << way.name;
        EXPECT_EQ(result.reason_code, CleanupReasonCode::itemsSkipped) << way.name;
        // The failures are the two staging-named directories, plus the FIFO when one was made.
        EXPECT_EQ(result.failed_item_count, with_fifo ? 3U : 2U) << way.name;
        EXPECT_EQ(result.affected_item_count, 2U) << way.name;
        // "a.tmp" (2 bytes) and "sub/b.tmp" (3 bytes) give 5 released bytes.
        EXPECT_EQ(result.released_bytes, 5U) << way.name;
        // What stayed, and nothing else: no staging directory of the deletion either.
        std::set<std::string> stayed{"cache",
                                     "cache/.sorrelbay-delete-1-1",
                                     "cache/.sorrelbay-delete-1-1/notes.tmp",
                                     "cache/sub",
                                     "cache/sub/.sorrelbay-delete-2-2",
                                     "cache/sub/.sorrelbay-delete-2-2/x.tmp",
                                     "outside"};
        if (with_fifo) stayed.insert("cache/sub/pipe.tmp");
        // Listing from the fixture base shows the root is "cache" beside "outside". "sub" stays
        // because a staging-named directory still sits inside it.
        EXPECT_EQ(tree_of(f.base), stayed) << way.name;

        struct Kept {
            fs::path path;
            std::string_view reason;
        };
        std::vector<Kept> kept = {
            {f.root / ".sorrelbay-delete-1-1", "reserved for deletion staging directories, was left in place"},
            {f.root / "sub" / ".sorrelbay-delete-2-2", "reserved for deletion staging directories, was left in place"},
        };
        if (with_fifo) kept.push_back({fifo, "neither a regular file nor a directory"});
        for (const auto& k : kept) {
            EXPECT_EQ(logs.matching({"cleanup_item_failed", logged_path(k.path), k.reason}).size(), 1U)
                << way.name << ": " << k.path;
        }
        // Every failure line belongs to a kept entry, one line each.
        EXPECT_EQ(logs.matching({"cleanup_item_failed"}).size(), kept.size()) << way.name;
    }
}

#if defined(_WIN32)
// Under Wine a FIFO made on the unix side cannot be read: whichever way the rule deletes, it is one
// failed item, logged at its place or at the directory whose deletion it stopped, and it stays.
TEST(RuleExecution, AFifoUnderWineIsAFailedItemAndStays) {
    // The test needs Wine's unix side to make a FIFO.
    if (!test::running_under_wine()) GTEST_SKIP() << "a FIFO is made from the unix side of Wine";
    for (const auto& way : test::kDeletionWays) {
        test::LogCapture logs("warn");
        Fixture f;
        fs::create_directories(f.root / "sub");
        test::write_file(f.root / "sub" / "b.tmp", "bbb");
        const fs::path fifo = f.root / "sub" / "pipe.tmp";
        ASSERT_TRUE(make_fifo(fifo));
        const auto unix_fifo = test::wine_unix_path(fifo);
        ASSERT_TRUE(unix_fifo);

        const auto result = f.run(test::plan_for(way, f.root));
        EXPECT_EQ(result.status, CleanupActionStatus::partial) << way.name;
        EXPECT_EQ(result.failed_item_count, 1U) << way.name;
        std::size_t named = 0;
        // Depending on the way, the failure may be logged at the FIFO, at "sub" or at the root.
        // Across those places it must be logged exactly once.
        for (const fs::path& place : {fifo, f.root / "sub", f.root}) {
            named += logs.matching({"cleanup_item_failed", logged_path(place), "(os error 87)"}).size();
        }
        EXPECT_EQ(named, 1U) << way.name;
        // The FIFO is still there.
        EXPECT_TRUE(test::run_unix_program("/usr/bin/test", {"-p", *unix_fifo})) << way.name;
        // Wine deletes no FIFO: the sandbox is left clean from the unix side.
        EXPECT_TRUE(test::run_unix_program("/usr/bin/rm", {"-f", *unix_fifo}));
    }
}
#endif

TEST(RuleExecution, AWholeRootOverlappingAnExclusionIsWalkedInstead) {
    test::LogCapture logs("info");
    Fixture f;
    fs::create_directories(f.root / "kept");
    test::write_file(f.root / "kept" / "k", "k");
    test::write_file(f.root / "g", "1");
    f.exclusions.roots = {f.root / "kept"};
    auto rule = rule_of("test.whole", {f.root});
    rule.execution_kind = rules::CleanupExecutionKind::DeleteWholeRoot;
    const auto plan = plan_of({rule});
    const auto result = f.run(plan);
    EXPECT_EQ(result.status, CleanupActionStatus::completed);
    // The walk deletes "g" and spares the excluded "kept".
    EXPECT_EQ(tree_of(f.root), (std::set<std::string>{"kept", "kept/k"}));
    // An exclusion overlap leads to the walk with no fallback line logged.
    EXPECT_TRUE(logs.matching({"cleanup_whole_root_fallback"}).empty());
}

TEST(RuleExecution, AWholeRootFallsBackToTheWalkForASelectionOrANestedOwner) {
    test::LogCapture logs("info");
    Fixture f;
    fs::create_directories(f.root / "nested");
    fs::create_directories(f.root / "picked");
    test::write_file(f.root / "nested" / "n", "other rule");
    test::write_file(f.root / "picked" / "p", "p");
    test::write_file(f.root / "g", "1");
    auto whole = rule_of("test.whole", {f.root});
    whole.execution_kind = rules::CleanupExecutionKind::DeleteWholeRoot;
    const auto plan = plan_of({whole, rule_of("test.nested", {f.root / "nested"})});

    // Selects "picked" as the only source.
    SourceFilter picked{{source_selection_path_key(f.root / "picked")}, false};
    f.context.selection = &picked;
    const auto selected = f.run(plan);
    EXPECT_EQ(selected.status, CleanupActionStatus::completed);
    // The first run takes only "picked" and logs a fallback with reason source_scope.
    EXPECT_EQ(tree_of(f.root), (std::set<std::string>{"g", "nested", "nested/n"}));
    EXPECT_EQ(logs.matching({"cleanup_whole_root_fallback", "rule_id=test.whole", "reason=source_scope"}).size(), 1U);

    f.context.selection = nullptr;
    // Without a selection, the other rule's nested root forces the walk. It deletes "g", spares
    // "nested" and logs reason nested_ownership.
    const auto nested = f.run(plan);
    EXPECT_EQ(nested.status, CleanupActionStatus::completed);
    EXPECT_EQ(tree_of(f.root), (std::set<std::string>{"nested", "nested/n"}));
    EXPECT_EQ(logs.matching({"cleanup_whole_root_fallback", "reason=nested_ownership"}).size(), 1U);
}

TEST(RuleExecution, ARunningRequiredProcessBlocksTheRuleEvenInADryRun) {
    test::LogCapture logs("warn");
    for (const bool dry_run : {false, true}) {
        Fixture f;
        test::write_file(f.root / "a.tmp", "aaa");
        auto rule = rule_of("test.busy", {f.root}, extension_matcher("tmp"));
        // The running index holds "busy.exe", which matches the rule's "Busy.exe" but not
        // "idle.exe".
        rule.required_stopped_processes = {"idle.exe", "Busy.exe"};
        const auto plan = plan_of({rule});
        platform::ProcessSnapshot running;
        running.processes.push_back({"busy.exe", std::nullopt});
        f.context.running_processes = applications::build_running_process_index(running);
        f.context.dry_run = dry_run;
        const auto result = f.run(plan, 0, 3);
        // The start check blocks the rule in both modes. It records one failure, keeps the
        // expected bytes passed in, and leaves "a.tmp" untouched.
        EXPECT_EQ(result.status, CleanupActionStatus::blocked);
        EXPECT_EQ(result.reason_code, CleanupReasonCode::runningProcesses);
        EXPECT_EQ(result.running_processes, std::vector<std::string>{"Busy.exe"});
        EXPECT_EQ(result.failed_item_count, 1U);
        EXPECT_EQ(result.bytes_expected, 3U);
        EXPECT_EQ(result.released_bytes, 0U);
        EXPECT_EQ(test::read_file(f.root / "a.tmp"), "aaa");
    }
    // The capture outlives the loop, so both runs' block lines add up to 2.
    EXPECT_EQ(logs.matching({"cleanup_rule_blocked", "rule_id=test.busy", "running_processes=Busy.exe"}).size(), 2U);
}

TEST(RuleExecution, AProcessStartingMidRuleStopsItWithRunningProcesses) {
    Fixture f;
    test::write_file(f.root / "a.tmp", "aaa");
    auto rule = rule_of("test.busy", {f.root}, extension_matcher("tmp"));
    rule.required_stopped_processes = {"busy"};
    const auto plan = plan_of({rule});
    // Every clock reading is two seconds later, so the first poll captures.
    auto now = std::chrono::steady_clock::time_point(std::chrono::seconds(100));
    // Each clock reading moves 2 s ahead, so every poll passes the one-second throttle.
    f.context.clock = [&now] { return now += std::chrono::seconds(2); };
    f.context.capture_processes = []() -> Result<rules::RunningProcessIndex, std::string> {
        platform::ProcessSnapshot running;
        running.processes.push_back({"busy", std::nullopt});
        return applications::build_running_process_index(running);
    };
    const auto result = f.run(plan);
    // A process found mid-rule gives partial with runningProcesses, and "a.tmp" is untouched.
    EXPECT_EQ(result.status, CleanupActionStatus::partial);
    EXPECT_EQ(result.reason_code, CleanupReasonCode::runningProcesses);
    EXPECT_EQ(result.running_processes, std::vector<std::string>{"busy"});
    EXPECT_EQ(test::read_file(f.root / "a.tmp"), "aaa");

    // A capture that fails stops the rule too, as skipped items.
    f.context.capture_processes = []() -> Result<rules::RunningProcessIndex, std::string> {
        return Unexpected(std::string("no snapshot"));
    };
    const auto failed = f.run(plan);
    EXPECT_EQ(failed.status, CleanupActionStatus::partial);
    // A failing capture gives partial with itemsSkipped instead.
    EXPECT_EQ(failed.reason_code, CleanupReasonCode::itemsSkipped);
    EXPECT_EQ(test::read_file(f.root / "a.tmp"), "aaa");
}

TEST(RuleExecution, ADryRunPreviewsWithoutTouchingAnything) {
    Fixture f;
    test::write_file(f.root / "a.tmp", "aaa");
    const auto plan = plan_of({rule_of("test.tmp", {f.root}, extension_matcher("tmp"))});
    f.context.dry_run = true;
    const auto result = f.run(plan, 0, 3);
    // A dry run reports previewed, carrying the expected bytes passed in, with zero counts and the
    // file intact.
    EXPECT_EQ(result.status, CleanupActionStatus::previewed);
    EXPECT_FALSE(result.reason_code.has_value());
    EXPECT_EQ(result.bytes_expected, 3U);
    EXPECT_EQ(result.released_bytes, 0U);
    EXPECT_EQ(result.affected_item_count, 0U);
    EXPECT_EQ(result.failed_item_count, 0U);
    EXPECT_EQ(test::read_file(f.root / "a.tmp"), "aaa");
}

TEST(RuleExecution, MissingAndExcludedRootsAreNoFailures) {
    Fixture f;
    fs::create_directories(f.base / "excluded");
    test::write_file(f.base / "excluded" / "a.tmp", "a");
    f.exclusions.roots = {f.base / "excluded"};
    // One root is missing and the other is excluded.
    const auto plan = plan_of({rule_of("test.tmp", {f.base / "missing", f.base / "excluded"}, extension_matcher("tmp"))});
    const auto result = f.run(plan, 0, 7);
    // Neither root is a failure, and the expected 7 bytes passed in are reported unchanged.
    EXPECT_EQ(result.status, CleanupActionStatus::completed);
    EXPECT_FALSE(result.reason_code.has_value());
    EXPECT_EQ(result.bytes_expected, 7U);
    EXPECT_EQ(result.failed_item_count, 0U);
    EXPECT_EQ(test::read_file(f.base / "excluded" / "a.tmp"), "a");
    const auto unmeasured = f.run(plan);
    // Without an expectation passed in, bytes_expected is 0.
    EXPECT_EQ(unmeasured.bytes_expected, 0U);
}

TEST(RuleExecution, ARootThatIsALinkFailsValidation) {
#if defined(_WIN32)
    GTEST_SKIP() << "Wine cannot create symbolic links";
#else
    test::LogCapture logs("warn");
    Fixture f;
    test::write_file(f.outside / "a.tmp", "outside");
    // The rule's root is itself a directory link pointing outside.
    fs::create_directory_symlink(f.outside, f.base / "linked");
    const auto plan = plan_of({rule_of("test.tmp", {f.base / "linked"}, extension_matcher("tmp"))});
    const auto result = f.run(plan);
    // Root validation fails as one skipped item and is logged, while the target outside keeps its
    // content.
    EXPECT_EQ(result.status, CleanupActionStatus::partial);
    EXPECT_EQ(result.reason_code, CleanupReasonCode::itemsSkipped);
    EXPECT_EQ(result.failed_item_count, 1U);
    EXPECT_EQ(test::read_file(f.outside / "a.tmp"), "outside");
    EXPECT_EQ(logs.matching({"cleanup_root_validation_failed", "rule_id=test.tmp"}).size(), 1U);
#endif
}

#if !defined(_WIN32)
// Takes write and search permission away from a directory for the life of the guard.
class ReadOnlyDirectory {
public:
    // Changes the mode on construction and always restores 0700 on destruction, whatever the mode
    // was before. Return values are not checked.
    ReadOnlyDirectory(fs::path path, mode_t mode) : path_(std::move(path)) { ::chmod(path_.c_str(), mode); }
    ~ReadOnlyDirectory() { ::chmod(path_.c_str(), 0700); }
    ReadOnlyDirectory(const ReadOnlyDirectory&) = delete;
    ReadOnlyDirectory& operator=(const ReadOnlyDirectory&) = delete;

private:
    fs::path path_;
};
#endif

TEST(RuleExecution, AccessDeniedItemsAreFailuresAndAllFailedIsNotCompleted) {
#if defined(_WIN32)
    GTEST_SKIP() << "a read-only directory does not stop deletion on windows";
#else
    // As root, permissions do not block deletion.
    if (::geteuid() == 0) GTEST_SKIP() << "running as root, permissions cannot deny access";
    Fixture f;
    fs::create_directories(f.root / "locked");
    test::write_file(f.root / "locked" / "x.tmp", "xx");
    const auto plan = plan_of({rule_of("test.tmp", {f.root}, extension_matcher("tmp"))});
    {
        // Mode 0555 removes write permission on "locked", so "x.tmp" cannot be unlinked.
        ReadOnlyDirectory locked(f.root / "locked", 0555);
        const auto result = f.run(plan);
        EXPECT_EQ(result.status, CleanupActionStatus::partial);
        EXPECT_EQ(result.reason_code, CleanupReasonCode::itemsSkipped);
        // At least one failure; only a lower bound is fixed here.
        EXPECT_GE(result.failed_item_count, 1U);
        EXPECT_EQ(result.released_bytes, 0U);
        EXPECT_EQ(result.affected_item_count, 0U);
    }
    EXPECT_EQ(test::read_file(f.root / "locked" / "x.tmp"), "xx");

    // A root that cannot even be looked at is a failure too, not a missing root.
    fs::create_directories(f.base / "sealed" / "cache");
    test::write_file(f.base / "sealed" / "cache" / "y.tmp", "y");
    const auto sealed_plan = plan_of({rule_of("test.sealed", {f.base / "sealed" / "cache"}, extension_matcher("tmp"))});
    {
        // Mode 0 on the parent blocks lookup of the root itself. That must count as a failure, not
        // as a missing root.
        ReadOnlyDirectory sealed(f.base / "sealed", 0);
        const auto result = f.run(sealed_plan);
        EXPECT_EQ(result.status, CleanupActionStatus::partial);
        EXPECT_EQ(result.failed_item_count, 1U);
    }
    EXPECT_EQ(test::read_file(f.base / "sealed" / "cache" / "y.tmp"), "y");
#endif
}

TEST(RuleExecution, EveryItemDeniedIsCountedAndNotCompleted) {
    // The system answers access denied to each deletion, whoever runs the test.
    Fixture f;
    fs::create_directories(f.root / "d");
    test::write_file(f.root / "a.tmp", "aaa");
    test::write_file(f.root / "d" / "b.tmp", "bb");
    test::HookedDeletionFs hooked;
    // Denies both file deletion and rename, so no deletion path can remove anything.
    const auto deny = [](const auto&...) -> Result<void, platform::IoError> {
        return Unexpected(test::io_error(platform::IoErrorKind::PermissionDenied, "access denied"));
    };
    hooked.before_delete_file = deny;
    hooked.before_rename = deny;
    f.context.file_system = &hooked;
    const auto plan = plan_of({rule_of("test.tmp", {f.root}, extension_matcher("tmp"))});
    const auto result = f.run(plan);
    EXPECT_EQ(result.status, CleanupActionStatus::partial);
    EXPECT_EQ(result.reason_code, CleanupReasonCode::itemsSkipped);
    // Both files fail, nothing is released, and both keep their content.
    EXPECT_EQ(result.failed_item_count, 2U);
    EXPECT_EQ(result.released_bytes, 0U);
    EXPECT_EQ(result.affected_item_count, 0U);
    EXPECT_EQ(test::read_file(f.root / "a.tmp"), "aaa");
    EXPECT_EQ(test::read_file(f.root / "d" / "b.tmp"), "bb");
}

TEST(RuleExecution, TheRootIsListedInBatchesEachDeletedBeforeTheNextIsRead) {
    // A cache of a million files must not cost a million names: no more names are read than one
    // batch ahead of the deletions.
    Fixture f;
    for (int i = 0; i < 7; ++i) test::write_file(f.root / ("f" + std::to_string(i) + ".tmp"), "1");
    test::HookedDeletionFs hooked;
    // Each listing batch holds at most two names.
    hooked.batch_cap = 2;
    std::size_t listed = 0;
    std::size_t deleted = 0;
    std::size_t most_held = 0;
    hooked.on_batch = [&](const std::vector<fs::path>& batch) {
        // Only ".tmp" names are counted, so other listed names do not count against the bound.
        for (const auto& name : batch) listed += name.extension() == ".tmp" ? 1 : 0;
        // Names read but not yet deleted. At most 2 means no more than one batch is read ahead of
        // the deletions.
        most_held = std::max(most_held, listed - deleted);
    };
    hooked.before_delete_file = [&](const auto&, const auto&) -> Result<void, platform::IoError> {
        ++deleted;
        return {};
    };
    f.context.file_system = &hooked;
    const auto plan = plan_of({rule_of("test.tmp", {f.root}, extension_matcher("tmp"))});
    const auto result = f.run(plan);
    EXPECT_EQ(result.status, CleanupActionStatus::completed);
    EXPECT_EQ(result.affected_item_count, 7U);
    EXPECT_TRUE(tree_of(f.root).empty());
    EXPECT_EQ(listed, 7U);
    EXPECT_LE(most_held, 2U);
}

TEST(RuleExecution, CancellationStopsBetweenItemsWithConsistentCounts) {
    Fixture f;
    for (int i = 0; i < 5; ++i) test::write_file(f.root / ("f" + std::to_string(i) + ".tmp"), "1");
    const auto plan = plan_of({rule_of("test.tmp", {f.root}, extension_matcher("tmp"))});
    const auto result =
        f.run(plan, 0, std::nullopt, [&](util::LazyPath&, const RuleItemCounters&) { f.cancelled = true; });
    EXPECT_EQ(result.status, CleanupActionStatus::partial);
    EXPECT_EQ(result.reason_code, CleanupReasonCode::cancelled);
    // One 1-byte file went and four files remain. The stop is counted as at least one failure.
    EXPECT_EQ(result.affected_item_count, 1U);
    EXPECT_EQ(result.released_bytes, 1U);
    EXPECT_GE(result.failed_item_count, 1U);
    EXPECT_EQ(tree_of(f.root).size(), 4U);
}

TEST(RuleExecution, CancelledBeforeTheFirstRootDeletesNothing) {
    Fixture f;
    test::write_file(f.root / "a.tmp", "a");
    const auto plan = plan_of({rule_of("test.tmp", {f.root}, extension_matcher("tmp"))});
    f.cancelled = true;
    const auto result = f.run(plan);
    EXPECT_EQ(result.status, CleanupActionStatus::partial);
    EXPECT_EQ(result.reason_code, CleanupReasonCode::cancelled);
    // Cancellation before the first root counts as one failure and touches nothing.
    EXPECT_EQ(result.failed_item_count, 1U);
    EXPECT_EQ(test::read_file(f.root / "a.tmp"), "a");
}

TEST(RuleExecution, AnEntryCostsTheSameCallsAtAnyDepth) {
    // Sixty directories of one file each: side by side, or a chain deeper than the window of
    // directories a walk keeps open.
    const auto calls_for = [](bool chain) {
        Fixture f;
        test::HookedDeletionFs hooked;
        f.context.file_system = &hooked;
        fs::path dir = f.root;
        for (int i = 0; i < 60; ++i) {
            // The flat layout puts sixty siblings under the root; the chain nests each "d" inside
            // the previous one.
            const fs::path sub = chain ? dir / "d" : f.root / ("d" + std::to_string(i));
            fs::create_directory(sub);
            test::write_file(sub / "x.tmp", "x");
            if (chain) dir = sub;
        }
        const auto plan = plan_of({rule_of("test.tmp", {f.root}, extension_matcher("tmp"))});
        const auto result = f.run(plan);
        EXPECT_EQ(result.status, CleanupActionStatus::completed);
        EXPECT_EQ(result.affected_item_count, 60U);
        EXPECT_TRUE(tree_of(f.root).empty());
        // Returns the total file-system calls and the whole-path calls made through the hooks.
        return std::pair{hooked.calls, hooked.path_calls};
    };
    const auto [flat_calls, flat_path_calls] = calls_for(false);
    const auto [deep_calls, deep_path_calls] = calls_for(true);
    // Whole paths are resolved for the root: once per top-level entry, never below it.
    EXPECT_LE(flat_path_calls, 60U + 5U);
    EXPECT_LE(deep_path_calls, 1U + 5U);
    // Depth adds only the reopening of the directories far above.
    EXPECT_LE(deep_calls, flat_calls + flat_calls / 8);
}

TEST(RuleExecution, ASelectionTakesOnlyItsSourcesAtAnyDepth) {
    Fixture f;
    fs::create_directories(f.root / "picked" / "a" / "b");
    fs::create_directories(f.root / "other" / "a");
    test::write_file(f.root / "picked" / "a" / "b" / "deep.tmp", "ddd");
    test::write_file(f.root / "picked" / "p.tmp", "p");
    test::write_file(f.root / "other" / "a" / "o.tmp", "o");
    // The comment on this line says the entry's source is the root itself, so a selection of
    // "picked" leaves it.
    test::write_file(f.root / "top.tmp", "t");  // its source is the root itself
    const auto plan = plan_of({rule_of("test.tmp", {f.root}, extension_matcher("tmp"))});
    SourceFilter picked{{source_selection_path_key(f.root / "picked")}, false};
    const auto preflight = measure_rule_preflight(plan, 0, &picked, f.exclusions);
    ASSERT_TRUE(preflight.has_value());
    // Only files below "picked" count: "deep.tmp" (3 bytes) and "p.tmp" (1 byte), 4 bytes in all.
    EXPECT_EQ(preflight->bytes, 4U);
    f.context.selection = &picked;
    const auto result = f.run(plan);
    EXPECT_EQ(result.status, CleanupActionStatus::completed);
    EXPECT_EQ(result.affected_item_count, 2U);
    // "other" and "top.tmp" are outside the selection and stay.
    EXPECT_EQ(tree_of(f.root), (std::set<std::string>{"other", "other/a", "other/a/o.tmp", "top.tmp"}));
}

TEST(RuleExecution, NothingBeyondTheMatchersDepthIsEntered) {
    // A file at the root goes; a chain below the depth limit is neither walked nor touched.
    const auto calls_for = [](int levels) {
        Fixture f;
        test::HookedDeletionFs hooked;
        f.context.file_system = &hooked;
        test::write_file(f.root / "a.tmp", "a");
        fs::path dir = f.root;
        for (int i = 0; i < levels; ++i) {
            dir /= "d";
            fs::create_directory(dir);
            test::write_file(dir / "x.tmp", "x");
        }
        CompiledMatcher shallow;
        shallow.kind = CompiledMatcherKind::AllOf;
        // Requires both the extension and a maximum depth, with 1 given as the depth argument.
        shallow.items = {extension_matcher("tmp"), CompiledMatcher{CompiledMatcherKind::MaxDepth, {}, 1, {}}};
        const auto plan = plan_of({rule_of("test.shallow", {f.root}, shallow)});
        const auto result = f.run(plan);
        EXPECT_EQ(result.status, CleanupActionStatus::completed);
        EXPECT_EQ(result.affected_item_count, 1U);
        EXPECT_EQ(result.failed_item_count, 0U);
        EXPECT_FALSE(fs::exists(f.root / "a.tmp"));
        EXPECT_TRUE(fs::exists(dir / "x.tmp"));
        return hooked.calls;
    };
    // The call count is the same for 40 levels as for 1, so nothing below the depth limit is
    // entered.
    EXPECT_EQ(calls_for(40), calls_for(1));
}

TEST(RuleExecution, BlockedResultsForTheService) {
    // A cancelled block keeps its action kind and 9 expected bytes, and counts one failure.
    const auto cancelled = blocked_cancelled_action_result("r", CleanupActionKind::command, 9);
    EXPECT_EQ(cancelled.status, CleanupActionStatus::blocked);
    EXPECT_EQ(cancelled.reason_code, CleanupReasonCode::cancelled);
    EXPECT_EQ(cancelled.action_kind, CleanupActionKind::command);
    EXPECT_EQ(cancelled.bytes_expected, 9U);
    EXPECT_EQ(cancelled.failed_item_count, 1U);
    // With no expected bytes given, the skipped block reports 0, a delete action and one failure.
    const auto skipped = blocked_items_skipped_action_result("r", std::nullopt);
    EXPECT_EQ(skipped.reason_code, CleanupReasonCode::itemsSkipped);
    EXPECT_EQ(skipped.action_kind, CleanupActionKind::delete_);
    EXPECT_EQ(skipped.bytes_expected, 0U);
    EXPECT_EQ(skipped.failed_item_count, 1U);
}

TEST(RulePreflight, ASelectedSourceWithoutOwnedFilesFailsThePreflight) {
    Fixture f;
    fs::create_directories(f.root / "present");
    test::write_file(f.root / "present" / "a.tmp", "aa");
    const auto plan = plan_of({rule_of("test.tmp", {f.root}, extension_matcher("tmp"))});
    SourceFilter present{{source_selection_path_key(f.root / "present")}, false};
    const auto ok = measure_rule_preflight(plan, 0, &present, f.exclusions);
    ASSERT_TRUE(ok.has_value());
    // A present source yields its 2 bytes.
    EXPECT_EQ(ok->bytes, 2U);
    SourceFilter gone{{source_selection_path_key(f.root / "gone")}, false};
    const auto failed = measure_rule_preflight(plan, 0, &gone, f.exclusions);
    ASSERT_FALSE(failed.has_value());
    // A selected source with no owned files fails the preflight with this error.
    EXPECT_EQ(failed.error(), kSelectedSourceUnavailable);
}

TEST(RuleRootCheck, OnlyOldPartialDownloadMatchersEarnTheDownloadsAllowance) {
    // Builds an AllOf matcher of an age in days and an extension list.
    const auto of = [](std::uint64_t days, std::vector<std::string> extensions) {
        CompiledMatcher older;
        older.kind = CompiledMatcherKind::OlderThanDays;
        older.number = days;
        CompiledMatcher ext;
        ext.kind = CompiledMatcherKind::ExtensionIn;
        ext.values = std::move(extensions);
        CompiledMatcher all;
        all.kind = CompiledMatcherKind::AllOf;
        all.items = {older, ext};
        return all;
    };
    // At 7 days, extension spellings with or without a leading dot or double dot, and in any case,
    // all qualify.
    EXPECT_TRUE(matcher_takes_only_old_partial_downloads(of(7, {".crdownload", "PART", "..partial", "download"})));
    // Six days is too young.
    EXPECT_FALSE(matcher_takes_only_old_partial_downloads(of(6, {"crdownload"})));
    // An extra "zip" disqualifies the list, as does an empty list or an extension without an age.
    EXPECT_FALSE(matcher_takes_only_old_partial_downloads(of(30, {"crdownload", "zip"})));
    EXPECT_FALSE(matcher_takes_only_old_partial_downloads(of(30, {})));
    EXPECT_FALSE(matcher_takes_only_old_partial_downloads(extension_matcher("part")));
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
