/*
 * Exercises the archived-session cleaner's preview and clean entry points against a sandboxed
 * profile whose store is ".codex/archived_sessions". SessionFixture gives the cleaner a profile
 * lookup, a clock frozen at kNowMs, an optional discovery file system and a hooked deletion file
 * system. With these, tests can stage file ages, read failures and changes made while deletion
 * runs. Files are aged relative to kCutoffSeconds, which comes from the same clock and the
 * cleaner's age limit, so results do not depend on the real date. Preview tests check row status,
 * counts and sample order. Clean tests check dry runs, preflight refusals, files changed after
 * listing, and cancellation.
 */
#include "core/cleanup/cleaners/codex_archived_sessions.hpp"

#include <gtest/gtest.h>

#include "core/cleanup/contract/special_cleaner_registry.hpp"
#include "support/log_capture.hpp"
#include "unit/core/cleanup/cleaners/ai_model_store/ai_model_test_support.hpp"
#include "unit/core/cleanup/cleaners/project_artifacts/discovery_test_support.hpp"
#include "unit/core/filesystem/deletion_test_support.hpp"

namespace sorrelbay::core::cleanup::cleaners::codex_archived_sessions {
namespace {

namespace fs = std::filesystem;
using ai_models::testing::set_time;
using project_artifacts::testing_support::FileSystemOverrides;
using project_artifacts::testing_support::make_file;
using project_artifacts::testing_support::overridden_file_system;
using std::chrono::seconds;

// A fixed clock for every fixture. The cutoff below is derived from it, so file ages are measured
// from this instant and not from the real date.
constexpr std::uint64_t kNowMs = 1800000000000ULL;
// Whole seconds of the cutoff, truncated by integer division. A file written exactly at this
// second still counts as old, as the at-cutoff case shows; one second later it does not.
constexpr std::int64_t kCutoffSeconds = static_cast<std::int64_t>((kNowMs - kAgeLimitMs) / 1000);

// A profile with the store, a fixed clock, and a deletion file system that tests can hook.
struct SessionFixture {
    fs::path profile() const { return dir_.path() / "home"; }
    // Only files directly in this folder are candidates. The nested and outside files in the tests
    // below rely on that.
    fs::path root() const { return profile() / ".codex" / "archived_sessions"; }

    // Built fresh on each call, so later changes to profile_ or files_ (a reset profile, an
    // overridden discovery file system) reach the cleaner. The first lambda captures this, so the
    // fixture must outlive the returned system.
    ArchivedSessionsSystem system() {
        return ArchivedSessionsSystem{[this] { return profile_; }, [] { return kNowMs; }, files_.get(), &deletion_};
    }

    // A file of `size` bytes last written `offset` seconds after the cutoff (negative: older).
    fs::path session(const std::string& name, std::size_t size, std::int64_t offset = -3600) {
        const fs::path path = root() / name;
        make_file(path, std::string(size, 's'));
        // The default offset of -3600 puts the file an hour before the cutoff, old enough to
        // count. A positive offset makes it too recent: offset 60 gives kCutoffSeconds + 60, which
        // the deletion test keeps.
        set_time(path, seconds(kCutoffSeconds + offset));
        return path;
    }

    RuleScanResult preview(const util::CancellationCheck& cancellation = util::never_cancelled()) {
        return preview_codex_archived_sessions(cancellation, {}, system());
    }
    CleanupActionResult clean(const SourceFilter* selection = nullptr, bool dry_run = false) {
        // A null selection means every candidate, as the deletion test shows. The shared cancel_
        // flag lets tests cancel before or during a run.
        return clean_codex_archived_sessions(selection, dry_run, cancel_, system());
    }

    static SourceFilter select(std::initializer_list<fs::path> paths) {
        SourceFilter filter;
        // Keys come from source_selection_path_key, so a path returned by session() can be
        // selected directly.
        for (const fs::path& path : paths) filter.keys.insert(source_selection_path_key(path));
        return filter;
    }

    test::TempDir dir_;
    // Initialised from dir_, so dir_ must stay declared before it. Resetting it simulates a
    // profile that cannot be found.
    std::optional<fs::path> profile_ = dir_.path() / "home";
    // Empty by default. Only the case that needs a scripted read failure installs an overridden
    // discovery file system.
    std::unique_ptr<project_artifacts::DiscoveryFileSystem> files_;
    // Its before_delete_file hook runs ahead of each file deletion, so tests can change the store
    // mid-run.
    test::HookedDeletionFs deletion_;
    util::CancelFlag cancel_ = util::make_cancel_flag();
};

class ArchivedSessions : public ::testing::Test, protected SessionFixture {
protected:
    void SetUp() override {
        // Discovery refuses a sandbox below a link or mount, which would make every expectation
        // below fail for reasons unrelated to the cleaner.
        if (!ensure_path_has_no_links(dir_.path())) GTEST_SKIP() << "the sandbox lies below a mount the guard refuses";
    }
};

std::vector<std::string> sample_paths(const RuleScanResult& row) {
    std::vector<std::string> out;
    for (const SourceSample& sample : row.sources) out.push_back(sample.path);
    return out;
}

TEST_F(ArchivedSessions, RowsWithoutCandidates) {
    struct Case {
        const char* name;
        std::function<void(SessionFixture&)> arrange;
        RuleScanStatus status;
        bool warned;
    };
    // A missing profile or a store that is a file gives limited, a missing store gives not
    // applicable, and an empty store gives clean. Only problems met while reading (a file in place
    // of the store, an unreadable entry) log the incompleteDiscovery warning.
    const std::vector<Case> cases{
        {"no profile", [](SessionFixture& t) { t.profile_.reset(); }, RuleScanStatus::limited, false},
        {"no store", [](SessionFixture&) {}, RuleScanStatus::notApplicable, false},
        {"store is a file", [](SessionFixture& t) { make_file(t.root(), "x"); }, RuleScanStatus::limited, true},
        {"empty store", [](SessionFixture& t) { fs::create_directories(t.root()); }, RuleScanStatus::clean, false},
        {"unreadable entry",
         [](SessionFixture& t) {
             t.session("a.jsonl", 4);
             // The only file in the store is marked unreadable, so discovery cannot finish and the
             // row stays limited with no candidates.
             auto overrides = std::make_shared<FileSystemOverrides>();
             overrides->unreadable.insert(platform::platform_path_key(t.root() / "a.jsonl"));
             t.files_ = std::make_unique<project_artifacts::DiscoveryFileSystem>(overridden_file_system(overrides));
         },
         RuleScanStatus::limited, true},
    };
    for (const Case& c : cases) {
        // Each case gets its own fixture, and so its own temporary directory, so one case's setup
        // cannot leak into the next.
        SessionFixture t;
        c.arrange(t);
        test::LogCapture log("warn");
        const RuleScanResult row = t.preview();
        EXPECT_EQ(row.status, c.status) << c.name;
        // Available stays true even when the row is limited or clean; only the not-applicable case
        // is unavailable.
        EXPECT_EQ(row.available, c.status != RuleScanStatus::notApplicable) << c.name;
        EXPECT_FALSE(row.selectable) << c.name;
        // One sum checks all three counters at once, since none of them can be negative.
        EXPECT_EQ(row.bytes + row.file_count + row.source_count, 0u) << c.name;
        EXPECT_TRUE(row.sources.empty()) << c.name;
        EXPECT_EQ(row.rule_id, kRuleId);
        EXPECT_EQ(row.group, RuleGroup::development);
        EXPECT_EQ(log.matching({"codex_archived_sessions_preview_limited reason=incompleteDiscovery"}).size(),
                  c.warned ? 1u : 0u)
            << c.name;
    }
}

TEST_F(ArchivedSessions, OldJsonLinesFilesDirectlyInTheStore) {
    // Offset 0 writes the file at the cutoff second itself. It counts, while the next file, one
    // second newer, does not.
    const fs::path at_cutoff = session("at-cutoff.jsonl", 20, 0);
    session("a-second-newer.jsonl", 20, 1);
    // An upper-case extension still counts, because the suffix match ignores case.
    const fs::path caps = session("CAPS.JSONL", 10);
    const fs::path tie_b = session("tie-b.jsonl", 5);
    const fs::path tie_a = session("tie-a.jsonl", 5);
    // None of these count: a different extension, an extra suffix, a name that is only the
    // extension, a nested file and a directory.
    session("plain.json", 50);
    session("backup.jsonl.bak", 50);
    session(".jsonl", 50);
    session("sub/inner.jsonl", 50);
    fs::create_directories(root() / "folder.jsonl");
#if !defined(_WIN32)
    make_file(dir_.path() / "outside.jsonl", std::string(70, 'o'));
    // A link in the store pointing at a file outside it is neither followed nor counted.
    fs::create_symlink(dir_.path() / "outside.jsonl", root() / "link.jsonl");
#endif
    const RuleScanResult row = preview();
    EXPECT_EQ(row.status, RuleScanStatus::found);
    EXPECT_TRUE(row.available);
    EXPECT_TRUE(row.selectable);
    EXPECT_FALSE(row.default_selected);
    EXPECT_FALSE(row.recommended_selected);
    // Only at-cutoff (20), CAPS (10), tie-a (5) and tie-b (5) count: 20 + 10 + 5 + 5 = 40 bytes in
    // four files.
    EXPECT_EQ(row.bytes, 40u);
    EXPECT_EQ(row.file_count, 4u);
    EXPECT_EQ(row.source_count, 4u);
    EXPECT_FALSE(row.sources_truncated);
    // The store's path keeps its forward slash, as the cleaner writes it.
    const fs::path store = *codex_archived_sessions_root(system());
    std::vector<std::string> expected;
    // Samples come largest first, and equal sizes are ordered by name. So tie-a comes before
    // tie-b, although tie-a was written later.
    for (const fs::path& path : {at_cutoff, caps, tie_a, tie_b}) {
        expected.push_back(platform::platform_display_path(store / path.filename()));
    }
    EXPECT_EQ(sample_paths(row), expected);
    EXPECT_EQ(row.sources[0].file_count, 1u);
    // The sample's time is the file's last-write time in milliseconds, here exactly the cutoff.
    EXPECT_EQ(row.sources[0].modified_at_ms, static_cast<std::uint64_t>(kCutoffSeconds) * 1000);
}

TEST_F(ArchivedSessions, AtMost256Samples) {
    // Sizes run from 1 to 300 bytes and every file is old, so all are candidates and no two sizes
    // are equal.
    for (int i = 0; i < 300; ++i) session("s" + std::to_string(i) + ".jsonl", static_cast<std::size_t>(i + 1));
    const RuleScanResult row = preview();
    EXPECT_EQ(row.file_count, 300u);
    EXPECT_EQ(row.source_count, 300u);
    // The counts cover all 300 files, but samples stop at 256 and the row flags the truncation.
    EXPECT_EQ(row.sources.size(), 256u);
    EXPECT_TRUE(row.sources_truncated);
    EXPECT_EQ(row.sources.front().bytes, 300u);
    // The 256 largest are kept: from 300 bytes down to 300 - 255 = 45 bytes.
    EXPECT_EQ(row.sources.back().bytes, 45u);
}

TEST_F(ArchivedSessions, CancelledPreviewIsLimitedWithoutWarning) {
    session("a.jsonl", 4);
    test::LogCapture log("warn");
    // Cancellation is not treated as a failure: the row is limited, but nothing is logged at warn
    // level.
    const RuleScanResult row = preview([] { return true; });
    EXPECT_EQ(row.status, RuleScanStatus::limited);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ArchivedSessions, DryRunReportsTheSelectionAndTouchesNothing) {
    const fs::path a = session("a.jsonl", 10);
    const fs::path b = session("b.jsonl", 20);
    session("c.jsonl", 30);
    // Only a and b are selected. c is also a candidate but is left out of the totals: 10 + 20 = 30
    // bytes in two items.
    const SourceFilter selection = select({a, b});
    const CleanupActionResult result = clean(&selection, true);
    EXPECT_EQ(result.status, CleanupActionStatus::previewed);
    EXPECT_FALSE(result.reason_code);
    EXPECT_EQ(result.bytes_expected, 30u);
    EXPECT_EQ(result.affected_item_count, 2u);
    EXPECT_EQ(result.released_bytes, 0u);
    EXPECT_TRUE(fs::exists(a) && fs::exists(b));
}

TEST_F(ArchivedSessions, DeletesExactlyTheCandidates) {
    const fs::path a = session("a.jsonl", 10);
    const fs::path b = session("b.JSONL", 20);
    // Written 60 seconds after the cutoff, so too recent to delete.
    const fs::path recent = session("recent.jsonl", 5, 60);
    const fs::path other = session("notes.txt", 5);
    const fs::path nested = session("sub/inner.jsonl", 5);
#if !defined(_WIN32)
    make_file(dir_.path() / "outside.jsonl", "keep");
    fs::create_symlink(dir_.path() / "outside.jsonl", root() / "link.jsonl");
#endif
    // Captures info lines to check the summary record written when cleaning ends.
    test::LogCapture log("info");
    const CleanupActionResult result = clean();
    EXPECT_EQ(result.status, CleanupActionStatus::completed);
    EXPECT_EQ(result.action_kind, CleanupActionKind::delete_);
    EXPECT_EQ(result.bytes_expected, 30u);
    EXPECT_EQ(result.released_bytes, 30u);
    EXPECT_EQ(result.affected_item_count, 2u);
    EXPECT_EQ(result.failed_item_count, 0u);
    EXPECT_FALSE(fs::exists(a) || fs::exists(b));
    EXPECT_TRUE(fs::exists(recent) && fs::exists(other) && fs::exists(nested));
#if !defined(_WIN32)
    // The link and its target both survive: links in the store are neither deleted nor followed.
    EXPECT_TRUE(fs::is_symlink(root() / "link.jsonl"));
    EXPECT_EQ(test::read_file(dir_.path() / "outside.jsonl"), "keep");
#endif
    EXPECT_EQ(log.matching({"codex_archived_sessions_clean_finished expected_bytes=30 released_bytes=30 "
                            "affected_items=2 failed_items=0 cancelled=false"})
                  .size(),
              1u);
}

TEST_F(ArchivedSessions, PreflightFailuresDeleteNothing) {
    const fs::path a = session("a.jsonl", 10);
    const fs::path b = session("b.jsonl", 20);
    // Selected, then written to again: no longer old enough.
    const SourceFilter selection = select({a, b});
    // b is moved one second past the cutoff after it was selected, so preflight finds a selected
    // file that is no longer old enough.
    set_time(b, seconds(kCutoffSeconds + 1));
    const CleanupActionResult newer = clean(&selection);
    EXPECT_EQ(newer.status, CleanupActionStatus::failed);
    EXPECT_EQ(newer.reason_code, CleanupReasonCode::preflightFailed);
    EXPECT_EQ(newer.failed_item_count, 1u);
    // The refusal is all or nothing: no bytes are expected, and a, which is still valid, is kept
    // too.
    EXPECT_EQ(newer.bytes_expected, 0u);

    // With no profile the store cannot be located at all, which is also reported as a preflight
    // failure.
    profile_.reset();
    const CleanupActionResult no_root = clean();
    EXPECT_EQ(no_root.reason_code, CleanupReasonCode::preflightFailed);
    EXPECT_TRUE(fs::exists(a) && fs::exists(b));
}

TEST_F(ArchivedSessions, FilesChangedAfterListingAreLeftAlone) {
    const fs::path big = session("big.jsonl", 20);
    const fs::path grows = session("grows.jsonl", 10);
    const fs::path linked = session("linked.jsonl", 5);
    make_file(dir_.path() / "outside", "keep");
    // While the first file is deleted, the second grows and the third becomes a link.
    bool changed = false;
    // Acts only on its first call, after listing is done. That first deletion is big's, since the
    // cancellation test below shows the larger file goes first.
    deletion_.before_delete_file = [&](const test::HookedDeletionFs::Dir&, const fs::path&) -> Result<void, platform::IoError> {
        if (changed) return {};
        changed = true;
        // Eleven bytes instead of ten, with the old time restored, so only the size differs from
        // what was listed. The age check alone would still pass.
        test::write_file(grows, std::string(11, 'g'));
        set_time(grows, seconds(kCutoffSeconds - 3600));
#if !defined(_WIN32)
        fs::remove(linked);
        // The file is replaced by a link to a file outside the store, and that outside file's
        // content must survive.
        fs::create_symlink(dir_.path() / "outside", linked);
#endif
        return {};
    };
    const CleanupActionResult result = clean();
    // Skipped files make the run partial rather than failed.
    EXPECT_EQ(result.status, CleanupActionStatus::partial);
    EXPECT_EQ(result.reason_code, CleanupReasonCode::itemsSkipped);
    EXPECT_FALSE(fs::exists(big));
    EXPECT_EQ(test::read_file(grows), std::string(11, 'g'));
#if !defined(_WIN32)
    EXPECT_EQ(result.affected_item_count, 1u);
    EXPECT_EQ(result.released_bytes, 20u);
    // Two files are skipped: grows, whose size changed, and linked, which is now a link. Only
    // big's 20 bytes are released.
    EXPECT_EQ(result.failed_item_count, 2u);
    EXPECT_TRUE(fs::is_symlink(linked));
#else
    // No link can be made here: the third file is unchanged and goes.
    EXPECT_EQ(result.affected_item_count, 2u);
    // big and the unchanged linked file are both deleted: 20 + 5 = 25 bytes.
    EXPECT_EQ(result.released_bytes, 25u);
    EXPECT_EQ(result.failed_item_count, 1u);
#endif
    EXPECT_EQ(test::read_file(dir_.path() / "outside"), "keep");
}

TEST_F(ArchivedSessions, CancellationStopsBeforeTheNextFile) {
    const fs::path big = session("big.jsonl", 20);
    const fs::path small = session("small.jsonl", 10);
    // Cancelled before the run, so nothing is attempted and every counter stays zero.
    cancel_->store(true);
    const CleanupActionResult before = clean();
    EXPECT_EQ(before.status, CleanupActionStatus::blocked);
    EXPECT_EQ(before.reason_code, CleanupReasonCode::cancelled);
    EXPECT_EQ(before.failed_item_count + before.affected_item_count + before.bytes_expected, 0u);

    cancel_->store(false);
    // Cancels from inside the first deletion. That deletion still completes, and the loop stops
    // before the next file.
    deletion_.before_delete_file = [&](const test::HookedDeletionFs::Dir&, const fs::path&) -> Result<void, platform::IoError> {
        cancel_->store(true);
        return {};
    };
    const CleanupActionResult during = clean();
    EXPECT_EQ(during.status, CleanupActionStatus::partial);
    EXPECT_EQ(during.reason_code, CleanupReasonCode::cancelled);
    EXPECT_EQ(during.affected_item_count, 1u);
    // The one deletion that happens is big's, so the larger file is handled first.
    EXPECT_FALSE(fs::exists(big));
    EXPECT_TRUE(fs::exists(small));
}

TEST(ArchivedSessionsRegistry, TheRegistryRoutesTheRule) {
    EXPECT_TRUE(is_special_cleaner_rule(kRuleId));
    // The registry's own row for this rule is limited, not selectable, and filed under the
    // development category.
    const std::vector<RuleScanResult> rows = list_special_cleaner_rules();
    const auto row = std::find_if(rows.begin(), rows.end(), [](const RuleScanResult& r) { return r.rule_id == kRuleId; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->status, RuleScanStatus::limited);
    EXPECT_EQ(row->category, RuleCategory::development);
    EXPECT_FALSE(row->selectable);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::codex_archived_sessions
