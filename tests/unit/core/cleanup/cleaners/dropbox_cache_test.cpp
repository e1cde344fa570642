/*
 * Tests the Dropbox cache preview and cleanup against a temporary tree holding application-data
 * folders, an info.json account file that names an account folder, and that folder's
 * .dropbox.cache. DropboxFixture builds a DropboxSystem from lambdas over its own members, so a
 * test can change bases_, processes_ or the files before calling preview or clean. Preview
 * measures each top-level cache entry and stores the candidates in snapshot_. Clean needs that
 * snapshot, checks the running processes and rediscovers the candidates, and deletes only if the
 * measurements still match. Process checks are numbered, so a test can choose which check sees
 * Dropbox running. The cases cover discovery outcomes, selection, dry run, preflight refusals,
 * mid-run starts, cancellation, a broken snapshot and path merging.
 */
#include "core/cleanup/cleaners/dropbox_cache.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/cleanup/contract/special_cleaner_registry.hpp"
#include "support/log_capture.hpp"
#include "unit/core/cleanup/cleaners/ai_model_store/ai_model_test_support.hpp"
#include "unit/core/cleanup/cleaners/project_artifacts/discovery_test_support.hpp"
#include "unit/core/filesystem/deletion_test_support.hpp"

namespace sorrelbay::core::cleanup::cleaners::dropbox_cache {
namespace {

namespace fs = std::filesystem;
using ai_models::testing::json_string;
using ai_models::testing::text_of;
using project_artifacts::testing_support::make_file;

using Processes = std::optional<std::vector<std::string>>;

// Two application-data folders, an account folder outside them with a populated cache, scripted
// processes, a snapshot of its own and a deletion file system that tests can hook.
struct DropboxFixture {
    // The cache gets three top-level entries: folder a with 100 + 50 = 150 bytes in 2 files, file
    // b with 30 bytes, and an empty folder. That makes 180 bytes in 3 files in all. keep.txt sits
    // in the account folder outside the cache, so tests can check that it survives.
    DropboxFixture() {
        make_file(cache() / "a" / "x", std::string(100, 'a'));
        make_file(cache() / "a" / "sub" / "y", std::string(50, 'a'));
        make_file(cache() / "b", std::string(30, 'b'));
        fs::create_directories(cache() / "empty");
        make_file(account() / "Documents" / "keep.txt", "keep");
    }

    fs::path local() const { return dir_.path() / "AppData" / "Local"; }
    fs::path roaming() const { return dir_.path() / "AppData" / "Roaming"; }
    fs::path account() const { return dir_.path() / "Dropbox"; }
    fs::path cache() const { return account() / ".dropbox.cache"; }

    // Writes an account file at <base>/Dropbox/info.json; each test picks which application-data
    // folder gets one.
    void info(const fs::path& base, std::string_view json) { make_file(base / "Dropbox" / "info.json", json); }
    // Builds a personal-account file whose path is the given folder as a JSON string. The extra
    // host member is accepted alongside the path.
    static std::string personal(const fs::path& folder) {
        return R"({"personal":{"path":)" + json_string(text_of(folder)) + R"(,"host":1}})";
    }

    // The lambdas capture this, so the system reads bases_ and processes_ at call time and must
    // not outlive the fixture. Each process check first bumps process_checks_, so the n passed to
    // processes_ counts checks from 1 across preview and clean. An empty list means nothing is
    // running, while an empty optional stands for an unavailable process snapshot.
    DropboxSystem system() {
        return DropboxSystem{[this] { return bases_; },
                             [this] {
                                 ++process_checks_;
                                 return processes_ ? processes_(process_checks_) : Processes(std::vector<std::string>{});
                             },
                             files_.get(), &deletion_, &snapshot_};
    }

    RuleScanResult preview(const util::CancellationCheck& cancellation = util::never_cancelled()) {
        return preview_dropbox_cache(cancellation, {}, {}, system());
    }
    // clean reads the shared cancel_ flag, so a test can set it before an apply or while one is
    // running.
    CleanupActionResult clean(const SourceFilter* selection = nullptr, bool dry_run = false) {
        return clean_dropbox_cache(selection, dry_run, cancel_, system());
    }

    test::TempDir dir_;
    // bases_ lists where account files are sought. Resetting it gives a limited row with an
    // incompleteDiscovery warning.
    std::optional<std::vector<fs::path>> bases_ = std::vector<fs::path>{local(), roaming()};
    // Answers the n-th process check (from 1); none means every check finds nothing running.
    std::function<Processes(int)> processes_;
    int process_checks_ = 0;
    std::unique_ptr<project_artifacts::DiscoveryFileSystem> files_;
    test::HookedDeletionFs deletion_;
    DropboxPreviewSnapshot snapshot_;
    util::CancelFlag cancel_ = util::make_cancel_flag();
};

class DropboxCache : public ::testing::Test, protected DropboxFixture {
protected:
    // Skips when ensure_path_has_no_links rejects the temporary directory. Otherwise the local
    // folder gets a personal account that points at account().
    void SetUp() override {
        if (!ensure_path_has_no_links(dir_.path())) GTEST_SKIP() << "the sandbox lies below a mount the guard refuses";
        info(local(), personal(account()));
    }
};

// Turns paths into a selection keyed by source_selection_path_key; the filter holds keys, not the
// paths themselves.
SourceFilter select(std::initializer_list<fs::path> paths) {
    SourceFilter filter;
    for (const fs::path& path : paths) filter.keys.insert(source_selection_path_key(path));
    return filter;
}

// Each top-level entry becomes one source, so a gives 150 bytes in 2 files and b gives 30 bytes in
// 1. The empty folder adds no source, which leaves 2 sources, 180 bytes and 3 files. The row is
// recommended but not selected by default, and the preview stores both candidates in snapshot_ for
// the apply.
TEST_F(DropboxCache, PreviewMeasuresEachTopLevelEntry) {
    const RuleScanResult row = preview();
    EXPECT_EQ(row.rule_id, kRuleId);
    EXPECT_EQ(row.status, RuleScanStatus::found);
    EXPECT_EQ(row.category, RuleCategory::application);
    EXPECT_EQ(row.group, RuleGroup::application);
    EXPECT_TRUE(row.available && row.selectable && row.recommended_selected && row.requires_app_close);
    EXPECT_FALSE(row.default_selected);
    EXPECT_EQ(row.bytes, 180u);
    EXPECT_EQ(row.file_count, 3u);
    EXPECT_EQ(row.source_count, 2u);
    ASSERT_EQ(row.sources.size(), 2u);
    EXPECT_EQ(row.sources[0].path, platform::platform_display_path(cache() / "a"));
    EXPECT_EQ(row.sources[0].bytes, 150u);
    EXPECT_EQ(row.sources[0].file_count, 2u);
    EXPECT_TRUE(row.sources[0].modified_at_ms);
    EXPECT_EQ(row.sources[1].path, platform::platform_display_path(cache() / "b"));
    const auto stored = snapshot_.lookup();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 2u);
}

// This plain TEST builds a fresh fixture per case without SetUp, so no account file exists until
// arrange writes one. A row is available unless it is notApplicable, and selectable only when it
// is found. Every other status reports zero bytes, files and sources and leaves the snapshot
// absent or empty. Each limited case logs exactly one incompleteDiscovery warning.
TEST(DropboxCacheDiscovery, RowsOfEachAccountFileAndFolder) {
    using Arrange = std::function<void(DropboxFixture&)>;
    // Builds {"member":{"path":...}} from a path that is already JSON, so cases can pass raw
    // values such as a relative or empty string.
    const auto account_json = [](std::string_view member, std::string_view path_json) {
        return "{\"" + std::string(member) + "\":{\"path\":" + std::string(path_json) + "}}";
    };
    struct Case {
        const char* name;
        Arrange arrange;
        RuleScanStatus status;
        bool warned;
    };
    std::vector<Case> cases{
        {"no account file", [](DropboxFixture&) {}, RuleScanStatus::notApplicable, false},
        {"business only",
         [&](DropboxFixture& f) { f.info(f.roaming(), account_json("business", json_string(text_of(f.account())))); },
         RuleScanStatus::found, false},
        {"personal account",
         [](DropboxFixture& f) { f.info(f.local(), DropboxFixture::personal(f.account())); }, RuleScanStatus::found, false},
        {"account without a cache folder",
         [](DropboxFixture& f) { f.info(f.local(), DropboxFixture::personal(f.account() / "Documents")); },
         RuleScanStatus::clean, false},
        {"no user folders", [](DropboxFixture& f) { f.bases_.reset(); }, RuleScanStatus::limited, true},
        {"personal without path", [](DropboxFixture& f) { f.info(f.local(), R"({"personal":{"host":1}})"); },
         RuleScanStatus::limited, true},
        {"relative path", [&](DropboxFixture& f) { f.info(f.local(), account_json("personal", R"("Dropbox")")); },
         RuleScanStatus::limited, true},
        {"empty path", [&](DropboxFixture& f) { f.info(f.local(), account_json("personal", R"("")")); },
         RuleScanStatus::limited, true},
        {"path with a parent step",
         [&](DropboxFixture& f) {
             // The ".." step leads back to the same folder, yet a path with a parent step is still
             // refused.
             f.info(f.local(), account_json("personal", json_string(text_of(f.account() / ".." / "Dropbox"))));
         },
         RuleScanStatus::limited, true},
        {"path with a NUL",
         [&](DropboxFixture& f) {
             // insert(1, ...) places the escape right after the opening quote, so the decoded path
             // starts with a NUL character.
             f.info(f.local(), "{\"personal\":{\"path\":" + json_string(text_of(f.account())).insert(1, "\\u0000") + "}}");
         },
         RuleScanStatus::limited, true},
        {"account not an object", [](DropboxFixture& f) { f.info(f.local(), R"({"personal":"x"})"); },
         RuleScanStatus::limited, true},
        {"top level not an object", [](DropboxFixture& f) { f.info(f.local(), "[]"); }, RuleScanStatus::limited, true},
        {"not JSON", [](DropboxFixture& f) { f.info(f.local(), "{personal"); }, RuleScanStatus::limited, true},
        {"not UTF-8", [](DropboxFixture& f) { f.info(f.local(), "{\"personal\":{\"path\":\"\xC3\x28\"}}"); },
         RuleScanStatus::limited, true},
        {"larger than 1 MiB",
         [](DropboxFixture& f) {
             // The padding alone is kAccountFileLimit bytes, so the file exceeds the limit by the
             // length of the JSON.
             f.info(f.local(), DropboxFixture::personal(f.account()) + std::string(kAccountFileLimit, ' '));
         },
         RuleScanStatus::limited, true},
        {"account file is a directory",
         [](DropboxFixture& f) { fs::create_directories(f.local() / "Dropbox" / "info.json"); }, RuleScanStatus::limited,
         true},
#if !defined(_WIN32)
        {"account file is a link",
         [](DropboxFixture& f) {
             make_file(f.dir_.path() / "real-info.json", DropboxFixture::personal(f.account()));
             fs::create_directories(f.local() / "Dropbox");
             // The account file is a symbolic link to a valid account file elsewhere, and it is
             // still refused.
             fs::create_symlink(f.dir_.path() / "real-info.json", f.local() / "Dropbox" / "info.json");
         },
         RuleScanStatus::limited, true},
        {"account folder is a link",
         [](DropboxFixture& f) {
             fs::create_directory_symlink(f.account(), f.dir_.path() / "linked-account");
             // The account path goes through a directory link to the real account folder.
             f.info(f.local(), DropboxFixture::personal(f.dir_.path() / "linked-account"));
         },
         RuleScanStatus::limited, true},
        {"cache folder is a link",
         [](DropboxFixture& f) {
             fs::create_directories(f.dir_.path() / "other");
             fs::create_directory_symlink(f.cache(), f.dir_.path() / "other" / ".dropbox.cache");
             // other/.dropbox.cache is a link to the real cache, so the named account folder is
             // real but its cache folder is not.
             f.info(f.local(), DropboxFixture::personal(f.dir_.path() / "other"));
         },
         RuleScanStatus::limited, true},
        {"link inside an entry",
         [](DropboxFixture& f) {
             f.info(f.local(), DropboxFixture::personal(f.account()));
             // A link deep inside entry a, pointing at keep.txt, makes the whole discovery limited
             // rather than only skipping that entry.
             fs::create_symlink(f.account() / "Documents" / "keep.txt", f.cache() / "a" / "sub" / "link");
         },
         RuleScanStatus::limited, true},
#endif
    };
    for (const Case& c : cases) {
        DropboxFixture f;
        c.arrange(f);
        test::LogCapture log("warn");
        const RuleScanResult row = f.preview();
        EXPECT_EQ(row.status, c.status) << c.name;
        EXPECT_EQ(row.available, c.status != RuleScanStatus::notApplicable) << c.name;
        EXPECT_EQ(row.selectable, c.status == RuleScanStatus::found) << c.name;
        if (c.status != RuleScanStatus::found) {
            EXPECT_EQ(row.bytes + row.file_count + row.source_count, 0u) << c.name;
            // Passes when the snapshot is absent or holds no candidates.
            EXPECT_FALSE(f.snapshot_.lookup() && !f.snapshot_.lookup()->empty()) << c.name;
        }
        EXPECT_EQ(log.matching({"dropbox_cache_preview_limited reason=incompleteDiscovery"}).size(), c.warned ? 1u : 0u)
            << c.name;
    }
}

// Worked example: the local file names account() as personal, then again with a trailing slash as
// business, and the roaming file names it a third time. All three references collapse to one
// folder, so the totals stay at 180 bytes and 2 sources rather than tripling.
TEST_F(DropboxCache, OneFolderNamedSeveralTimesIsMeasuredOnce) {
    std::string twice = R"({"personal":{"path":)" + json_string(text_of(account())) + R"(},"business":{"path":)" +
                        json_string(text_of(account()) + "/") + "}}";
    info(local(), twice);
    info(roaming(), personal(account()));
    const RuleScanResult row = preview();
    EXPECT_EQ(row.bytes, 180u);
    EXPECT_EQ(row.source_count, 2u);
}

// Affected items count files, so deleting 2 candidates removes 3 items. The empty folder and
// keep.txt are left untouched. The apply uses up the snapshot, which is why the second clean fails
// its preflight.
TEST_F(DropboxCache, ApplyDeletesExactlyThePreviewedEntries) {
    ASSERT_EQ(preview().status, RuleScanStatus::found);
    test::LogCapture log("info");
    const CleanupActionResult result = clean();
    EXPECT_EQ(result.status, CleanupActionStatus::completed);
    EXPECT_EQ(result.action_kind, CleanupActionKind::delete_);
    EXPECT_FALSE(result.reason_code);
    EXPECT_EQ(result.bytes_expected, 180u);
    EXPECT_EQ(result.released_bytes, 180u);
    EXPECT_EQ(result.affected_item_count, 3u);
    EXPECT_EQ(result.failed_item_count, 0u);
    EXPECT_FALSE(fs::exists(cache() / "a") || fs::exists(cache() / "b"));
    EXPECT_TRUE(fs::is_directory(cache() / "empty"));
    EXPECT_EQ(test::read_file(account() / "Documents" / "keep.txt"), "keep");
    EXPECT_EQ(log.matching({"dropbox_cache_cleanup_finished candidate_count=2 expected_bytes=180 released_bytes=180 "
                            "affected_items=3 failed_items=0 cancelled=false process_snapshot_unavailable=false "
                            "running_process_count=0"})
                  .size(),
              1u);
    // The snapshot is used up: another apply needs another preview.
    EXPECT_EQ(clean().reason_code, CleanupReasonCode::preflightFailed);
}

// The dry run reports only the selected 30 bytes and deletes nothing. It also leaves the snapshot
// usable: the real apply that follows succeeds without a new preview and removes only b.
TEST_F(DropboxCache, DryRunAndSelection) {
    preview();
    const SourceFilter only_b = select({cache() / "b"});
    const CleanupActionResult dry = clean(&only_b, true);
    EXPECT_EQ(dry.status, CleanupActionStatus::previewed);
    EXPECT_EQ(dry.bytes_expected, 30u);
    EXPECT_EQ(dry.affected_item_count, 0u);
    EXPECT_TRUE(fs::exists(cache() / "b"));

    const CleanupActionResult real = clean(&only_b);
    EXPECT_EQ(real.status, CleanupActionStatus::completed);
    EXPECT_EQ(real.released_bytes, 30u);
    EXPECT_FALSE(fs::exists(cache() / "b"));
    EXPECT_TRUE(fs::exists(cache() / "a" / "x"));
}

// Each case previews successfully and then breaks one precondition. Every failure reports one
// failed item and leaves both entries on disk. expected_bytes is 180 only when there was a usable
// snapshot; with no preview, or with a selection that matches no candidate, it is 0.
TEST_F(DropboxCache, PreflightFailuresDeleteNothing) {
    struct Case {
        const char* name;
        std::function<void(DropboxFixture&)> arrange;  // after the preview
        std::optional<SourceFilter> selection;
        std::uint64_t expected_bytes;
        const char* log_piece;
    };
    // In the last case a new file inside a changes that entry's measurement while the count stays
    // at 2. The refusal therefore comes from comparing each candidate, not only the number of
    // candidates.
    const std::vector<Case> cases{
        {"no preview", [](DropboxFixture& f) { f.snapshot_.store(std::nullopt); }, std::nullopt, 0,
         "dropbox_cache_preflight_failed reason=missingPreview"},
        {"unknown selection", [](DropboxFixture&) {}, SourceFilter{{"/nowhere"}, false}, 0, nullptr},
        {"no process snapshot", [](DropboxFixture& f) { f.processes_ = [](int) { return Processes(); }; }, std::nullopt,
         180, "dropbox_cache_preflight_failed reason=processSnapshotUnavailable"},
        {"account file gone", [](DropboxFixture& f) { fs::remove(f.local() / "Dropbox" / "info.json"); }, std::nullopt,
         180, "dropbox_cache_preflight_failed reason=rediscoveryFailed"},
        {"unselected entry grew",
         [](DropboxFixture& f) { make_file(f.cache() / "a" / "new", "n"); }, std::nullopt, 180,
         "dropbox_cache_preflight_failed reason=candidateSnapshotChanged expected_count=2 actual_count=2"},
    };
    for (const Case& c : cases) {
        DropboxFixture f;
        f.info(f.local(), DropboxFixture::personal(f.account()));
        ASSERT_EQ(f.preview().status, RuleScanStatus::found) << c.name;
        c.arrange(f);
        test::LogCapture log("warn");
        // &*c.selection points into the optional held by the case, which outlives the call.
        const CleanupActionResult result = f.clean(c.selection ? &*c.selection : nullptr);
        EXPECT_EQ(result.status, CleanupActionStatus::failed) << c.name;
        EXPECT_EQ(result.reason_code, CleanupReasonCode::preflightFailed) << c.name;
        EXPECT_EQ(result.failed_item_count, 1u) << c.name;
        EXPECT_EQ(result.bytes_expected, c.expected_bytes) << c.name;
        EXPECT_TRUE(fs::exists(f.cache() / "a" / "x") && fs::exists(f.cache() / "b")) << c.name;
        if (c.log_piece) {
            EXPECT_EQ(log.matching({c.log_piece}).size(), 1u) << c.name;
        }
    }
}

// A running process turns the preview status into requiresClose but keeps the row selectable. The
// apply is then blocked, copies the process list into the result and deletes nothing.
TEST_F(DropboxCache, RunningDropboxBlocksTheApply) {
    processes_ = [](int) { return Processes(std::vector<std::string>{"Dropbox.exe"}); };
    const RuleScanResult row = preview();
    EXPECT_EQ(row.status, RuleScanStatus::requiresClose);
    EXPECT_TRUE(row.selectable);
    EXPECT_EQ(row.running_processes, std::vector<std::string>{"Dropbox.exe"});
    const CleanupActionResult result = clean();
    EXPECT_EQ(result.status, CleanupActionStatus::blocked);
    EXPECT_EQ(result.reason_code, CleanupReasonCode::runningProcesses);
    EXPECT_EQ(result.failed_item_count, 1u);
    EXPECT_EQ(result.running_processes, std::vector<std::string>{"Dropbox.exe"});
    EXPECT_TRUE(fs::exists(cache() / "b"));
}

TEST_F(DropboxCache, DropboxStartingMidwayStopsTheLoop) {
    // Checks: 1 preview, 2 preflight, 3 before the first entry, 4 before the second.
    struct Case {
        Processes fourth;
        CleanupReasonCode reason;
        const char* log_piece;
    };
    const std::vector<Case> cases{
        {std::vector<std::string>{"DropboxUpdate.exe"}, CleanupReasonCode::runningProcesses,
         "dropbox_cache_delete_blocked reason=applicationRestarted"},
        {std::nullopt, CleanupReasonCode::preflightFailed, "dropbox_cache_delete_blocked reason=processSnapshotUnavailable"},
    };
    for (const Case& c : cases) {
        DropboxFixture f;
        f.info(f.local(), DropboxFixture::personal(f.account()));
        // Checks 1 to 3 see nothing running, so entry a is deleted. Check 4, made before b,
        // returns the case's answer and stops the loop. Affected is 2 because a held two files,
        // and the one failed item is b.
        f.processes_ = [&c](int n) { return n >= 4 ? c.fourth : Processes(std::vector<std::string>{}); };
        f.preview();
        test::LogCapture log("warn");
        const CleanupActionResult result = f.clean();
        EXPECT_EQ(result.status, CleanupActionStatus::partial);
        EXPECT_EQ(result.reason_code, c.reason);
        EXPECT_EQ(result.affected_item_count, 2u);
        EXPECT_EQ(result.failed_item_count, 1u);
        EXPECT_FALSE(fs::exists(f.cache() / "a"));
        EXPECT_TRUE(fs::exists(f.cache() / "b"));
        EXPECT_EQ(log.matching({c.log_piece}).size(), 1u);
    }
}

// Calls the deletion step directly with hand-made candidates, bypassing preview and preflight, so
// the step's own checks are the only guard. Each candidate is refused, so failed_items equals the
// candidate count: 4, or 5 where a symbolic link can be made.
TEST_F(DropboxCache, DeletionTakesOnlyEntriesDirectlyInsideACacheFolder) {
    make_file(dir_.path() / "cache" / "entry", "keep");
    make_file(cache() / "c" / "deep", "keep");
    const auto candidate = [](fs::path folder, fs::path path, std::uint64_t bytes, std::uint64_t files) {
        return DropboxCacheCandidate{std::nullopt, std::move(folder), std::move(path), bytes, files};
    };
    std::vector<DropboxCacheCandidate> candidates{
        candidate(dir_.path() / "cache", dir_.path() / "cache" / "entry", 4, 1),  // not ".dropbox.cache"
        candidate(cache(), cache() / "c" / "deep", 4, 1),                         // not directly inside
        candidate(cache(), cache(), 180, 3),                                      // the folder itself
        candidate(cache(), cache() / "b", 29, 1),                                 // size changed since
    };
#if !defined(_WIN32)
    // Outside Windows, a link entry in the cache that points at Documents must remain a link, and
    // its refusal is logged as an identity capture failure.
    fs::create_symlink(account() / "Documents", cache() / "linked");
    candidates.push_back(candidate(cache(), cache() / "linked", 4, 1));
#endif
    test::LogCapture log("warn");
    const DropboxDeletionSummary summary = delete_dropbox_cache_candidates(candidates, cancel_, system());
    EXPECT_EQ(summary.failed_items, candidates.size());
    EXPECT_EQ(summary.affected_items, 0u);
    EXPECT_EQ(test::read_file(dir_.path() / "cache" / "entry"), "keep");
    EXPECT_EQ(test::read_file(cache() / "c" / "deep"), "keep");
    EXPECT_TRUE(fs::exists(cache() / "a" / "x") && fs::exists(cache() / "b"));
#if !defined(_WIN32)
    EXPECT_TRUE(fs::is_symlink(cache() / "linked"));
    EXPECT_EQ(test::read_file(account() / "Documents" / "keep.txt"), "keep");
    EXPECT_EQ(log.matching({"dropbox_cache_delete_skipped reason=identityCaptureFailed error="}).size(), 1u);
#endif
}

// The hook sets the cancel flag while entry a is being deleted. Entry a still finishes with its 2
// files and b is left, and the result is completed with reason cancelled rather than partial.
TEST_F(DropboxCache, CancellationDuringTheApply) {
    preview();
    deletion_.before_make_directory = [&](const test::HookedDeletionFs::Dir&,
                                          const fs::path&) -> Result<void, platform::IoError> {
        cancel_->store(true);
        return {};
    };
    const CleanupActionResult result = clean();
    EXPECT_EQ(result.status, CleanupActionStatus::completed);
    EXPECT_EQ(result.reason_code, CleanupReasonCode::cancelled);
    EXPECT_EQ(result.affected_item_count, 2u);
    EXPECT_TRUE(fs::exists(cache() / "b"));

    // Clearing the flag lets the second preview store a snapshot. Setting it again before clean
    // makes that apply fail its preflight instead of deleting anything.
    cancel_->store(false);
    preview();
    cancel_->store(true);
    const CleanupActionResult blocked = clean();
    EXPECT_EQ(blocked.reason_code, CleanupReasonCode::preflightFailed);  // the fresh discovery was cancelled
    EXPECT_TRUE(fs::exists(cache() / "b"));
}

// A throw inside run_locked leaves the snapshot unusable. Afterwards the preview stores nothing
// and reports limited, and the apply finds no preview.
TEST_F(DropboxCache, PoisonedSnapshotStoresNothing) {
    EXPECT_THROW(snapshot_.run_locked([] { throw std::runtime_error("abandoned"); }), std::runtime_error);
    test::LogCapture log("warn");
    EXPECT_EQ(preview().status, RuleScanStatus::limited);
    EXPECT_EQ(log.matching({"dropbox_cache_preview_limited reason=previewSnapshotUnavailable"}).size(), 1u);
    EXPECT_EQ(clean().reason_code, CleanupReasonCode::preflightFailed);
    EXPECT_EQ(log.matching({"dropbox_cache_preflight_failed reason=missingPreview"}).size(), 1u);
}

// Previewing through the group stores a snapshot. Asking for fallback rows then clears it and
// yields one limited, non-selectable row that keeps its recommendation and its close requirement.
TEST_F(DropboxCache, FallbackRowsEmptyTheSnapshot) {
    const SingleRuleCleanerGroup group = dropbox_cache_group(system());
    group.preview(CleanerGroupPreviewInput{});
    ASSERT_TRUE(snapshot_.lookup());
    const std::vector<RuleScanResult> rows = group.fallback_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, RuleScanStatus::limited);
    EXPECT_TRUE(rows[0].recommended_selected && rows[0].requires_app_close && rows[0].available);
    EXPECT_FALSE(rows[0].selectable);
    EXPECT_FALSE(snapshot_.lookup());
    EXPECT_TRUE(is_special_cleaner_rule(kRuleId));
}

// The three bases differ in separators or a trailing slash and in letter case. They still merge
// into one account-file path, whose dropbox_path_key matches that of a/Dropbox/info.json.
TEST(DropboxPaths, AccountFilesMergeBySeparatorAndCase) {
#if defined(_WIN32)
    const fs::path a = L"C:/Users/a/AppData";
    const fs::path b = L"C:\\Users\\a\\AppData";
    const fs::path c = L"C:\\Users\\A\\AppData";
#else
    const fs::path a = "/home/a/AppData";
    const fs::path b = "/home/a/AppData/";
    const fs::path c = "/home/A/AppData";
#endif
    const std::vector<fs::path> merged = collect_dropbox_info_paths({c, b, a});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(dropbox_path_key(merged[0]), dropbox_path_key(a / "Dropbox" / "info.json"));
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::dropbox_cache
