/*
 * Tests the AI model cleanup that deletes only what an earlier preview recorded. The fixture
 * builds a home profile with a Hugging Face hub of three models (10, 25 and 30 bytes, all with the
 * same time). `preview` scans it into the snapshot store, and `clean` then runs
 * `clean_ai_model_storage` against that store, a process snapshot the test controls and a hookable
 * deletion file system. A candidate changed after the preview, swapped for a link, cancelled or
 * blocked by a running process is left in place and stays in the snapshot, while deleted ones are
 * removed from it.
 */
#include "core/cleanup/cleaners/ai_model_store/ai_model_cleanup.hpp"

#include <gtest/gtest.h>

#include <set>

#include "ai_model_test_support.hpp"
#include "core/cleanup/cleaners/ai_model_store/ai_model_preview.hpp"
#include "support/log_capture.hpp"
#include "unit/core/filesystem/deletion_test_support.hpp"

namespace sorrelbay::core::cleanup::ai_models {
namespace {

using namespace testing;
using std::chrono::seconds;

constexpr std::string_view kHuggingFace = "special.ai-model-hugging-face";
constexpr std::string_view kOllama = "special.ai-model-ollama";

// The names in a directory; the deletion leaves no staging directory behind.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.insert(entry.path().filename().string());
    return out;
}

class AiModelCleanup : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(hub());
        if (!guard_accepts(hub())) GTEST_SKIP() << "the sandbox lies below a mount, which the guard refuses";
        // Sizes: `models--a` 10, `models--b` 20 + 5 = 25 (two files), `models--c` 30, for 65 bytes
        // in all; the same time everywhere, so only later changes tell the files apart.
        write_sized(hub() / "models--a" / "w", 10);
        write_sized(hub() / "models--b" / "w", 20);
        write_sized(hub() / "models--b" / "sub" / "w", 5);
        write_sized(hub() / "models--c" / "w", 30);
        for (const char* m : {"models--a/w", "models--b/w", "models--b/sub/w", "models--c/w"}) {
            set_time(hub() / m, seconds(1700000000));
        }
    }

    fs::path profile() const { return base_.path() / "home"; }
    fs::path hub() const { return profile() / ".cache" / "huggingface" / "hub"; }
    fs::path model(const char* name) const { return hub() / name; }

    // The preview sees `profile()` as the home directory and shares the fixture's process capture,
    // file system and store with `clean`, so cleanup finds the snapshot this recorded.
    void preview() {
        const AiModelPreviewSystem system{
            [this]() -> std::optional<fs::path> { return profile(); },
            [this]() { return capture(); },
            &file_system_,
            &store_,
        };
        preview_ai_model_storage(system, util::never_cancelled(), {}, {});
    }

    // An empty `processes_` stands for a failed process snapshot; otherwise the index is built
    // from the processes the test supplied.
    Result<RunningProcessIndex, std::string> capture() const {
        if (!processes_) return Unexpected(std::string("process snapshot failed"));
        return applications::build_running_process_index(platform::ProcessSnapshot{*processes_});
    }

    CleanupActionResult clean(std::string_view rule_id, const SourceFilter* selection = nullptr, bool dry_run = false) {
        const AiModelCleanupSystem system{[this]() { return capture(); }, &file_system_, &store_};
        return clean_ai_model_storage(rule_id, selection, dry_run, cancel_, system);
    }

    std::vector<fs::path> snapshot_paths(std::string_view rule_id) const {
        std::vector<fs::path> out;
        if (auto list = store_.lookup(rule_id)) {
            for (const auto& c : *list) out.push_back(c.path);
        }
        return out;
    }

    // With `exclude` set, the listed paths are the ones left alone and everything else is
    // selected.
    static SourceFilter filter(std::initializer_list<fs::path> paths, bool exclude = false) {
        SourceFilter f;
        for (const auto& p : paths) f.keys.insert(source_selection_path_key(p));
        f.exclude = exclude;
        return f;
    }

    static void expect_counts(const CleanupActionResult& r, CleanupActionStatus status,
                              std::optional<CleanupReasonCode> reason, std::uint64_t expected, std::uint64_t released,
                              std::uint64_t affected, std::uint64_t failed) {
        EXPECT_EQ(r.action_kind, CleanupActionKind::delete_);
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.reason_code, reason);
        EXPECT_EQ(r.bytes_expected, expected);
        EXPECT_EQ(r.released_bytes, released);
        EXPECT_EQ(r.affected_item_count, affected);
        EXPECT_EQ(r.failed_item_count, failed);
    }

    test::TempDir base_;
    ClearedModelEnvironment cleared_;
    AiModelPreviewSnapshotStore store_;
    // The real deletion; a test may hook a fault into it.
    test::HookedDeletionFs file_system_;
    util::CancelFlag cancel_ = util::make_cancel_flag();
    // Starts as an empty list, so the capture succeeds and reports no running processes.
    std::optional<std::vector<platform::RunningProcess>> processes_ = std::vector<platform::RunningProcess>{};
};

TEST_F(AiModelCleanup, PreflightFailures) {
    // No preview in this process.
    expect_counts(clean(kHuggingFace), CleanupActionStatus::failed, CleanupReasonCode::preflightFailed, 0, 0, 0, 1);
    // An unknown rule id fails as `cleanerUnavailable`, and the result still carries the requested
    // id.
    expect_counts(clean("special.not-a-model"), CleanupActionStatus::failed, CleanupReasonCode::cleanerUnavailable, 0,
                  0, 0, 1);
    EXPECT_EQ(clean("special.not-a-model").rule_id, "special.not-a-model");

    preview();
    // A selected path the preview did not record fails the whole rule, valid paths or not.
    const SourceFilter stale = filter({model("models--a"), model("models--new")});
    expect_counts(clean(kHuggingFace, &stale), CleanupActionStatus::failed, CleanupReasonCode::preflightFailed, 0, 0,
                  0, 1);
    EXPECT_EQ(names_in(hub()), (std::set<std::string>{"models--a", "models--b", "models--c"}));
}

TEST_F(AiModelCleanup, DeletesThePreviewedCandidatesAndShrinksTheSnapshot) {
    preview();
    const SourceFilter two = filter({model("models--a"), model("models--c")});
    const auto result = clean(kHuggingFace, &two);
    // 10 + 30 = 40 bytes, from one file in each model, which gives 2 affected items.
    expect_counts(result, CleanupActionStatus::completed, std::nullopt, 40, 40, 2, 0);
    EXPECT_TRUE(result.running_processes.empty());
    EXPECT_EQ(names_in(hub()), std::set<std::string>{"models--b"});
    EXPECT_EQ(snapshot_paths(kHuggingFace), (std::vector<fs::path>{model("models--b")}));

    // A second run does not try the same paths again: only models--b is expected and deleted.
    expect_counts(clean(kHuggingFace), CleanupActionStatus::completed, std::nullopt, 25, 25, 2, 0);
    EXPECT_TRUE(names_in(hub()).empty());
    EXPECT_TRUE(snapshot_paths(kHuggingFace).empty());
}

TEST_F(AiModelCleanup, InvertedSelectionLeavesTheListedPathsAlone) {
    preview();
    const SourceFilter all_but_b = filter({model("models--b")}, true);
    expect_counts(clean(kHuggingFace, &all_but_b), CleanupActionStatus::completed, std::nullopt, 40, 40, 2, 0);
    EXPECT_TRUE(fs::exists(model("models--b") / "w"));
    EXPECT_FALSE(fs::exists(model("models--a")));
}

TEST_F(AiModelCleanup, ChangedCandidatesAreSkipped) {
    preview();
    set_time(model("models--a") / "w", seconds(1700000100));      // touched after the scan
    write_sized(model("models--b") / "sub" / "added", 0);           // a new file inside
    set_time(model("models--b") / "sub" / "added", seconds(1700000000));
    const auto result = clean(kHuggingFace);
    // Expected covers all 65 bytes. Only `models--c` (30 bytes, one file) goes; the touched
    // `models--a` and the grown `models--b` are the 2 failed items.
    expect_counts(result, CleanupActionStatus::partial, CleanupReasonCode::itemsSkipped, 65, 30, 1, 2);
    EXPECT_TRUE(fs::exists(model("models--a") / "w"));
    EXPECT_TRUE(fs::exists(model("models--b") / "w"));
    EXPECT_FALSE(fs::exists(model("models--c")));
    EXPECT_EQ(snapshot_paths(kHuggingFace), (std::vector<fs::path>{model("models--a"), model("models--b")}));

    // Nothing left that is unchanged: nothing released, so the rule failed.
    const auto again = clean(kHuggingFace);
    // Expected is 10 + 25 = 35 bytes from the two remaining candidates; with 0 bytes released the
    // status is failed instead of partial.
    expect_counts(again, CleanupActionStatus::failed, CleanupReasonCode::itemsSkipped, 35, 0, 0, 2);
}

TEST_F(AiModelCleanup, DryRunCountsWithoutDeleting) {
    preview();
    // Previewed: 65 bytes and all 4 files counted, with nothing deleted and the snapshot
    // untouched.
    expect_counts(clean(kHuggingFace, nullptr, true), CleanupActionStatus::previewed, std::nullopt, 65, 0, 4, 0);
    EXPECT_EQ(snapshot_paths(kHuggingFace).size(), 3u);
    EXPECT_EQ(names_in(hub()), (std::set<std::string>{"models--a", "models--b", "models--c"}));
    EXPECT_TRUE(fs::exists(model("models--b") / "sub" / "w"));
}

TEST_F(AiModelCleanup, CancellationStopsBeforeTheNextCandidate) {
    preview();
    cancel_->store(true);
    // Cancelled before the first candidate: the whole rule is a single failed item, not three.
    expect_counts(clean(kHuggingFace), CleanupActionStatus::failed, CleanupReasonCode::itemsSkipped, 65, 0, 0, 1);
    EXPECT_EQ(names_in(hub()), (std::set<std::string>{"models--a", "models--b", "models--c"}));
    EXPECT_EQ(snapshot_paths(kHuggingFace).size(), 3u);
}

TEST_F(AiModelCleanup, AFailedDeletionCountsItsPartialWorkAndStaysInTheSnapshot) {
    preview();
    // The first file of models--b goes, the second cannot be deleted: the rest is put back.
    int deletions = 0;
    file_system_.before_delete_file = [&](const auto&, const auto&) -> Result<void, platform::IoError> {
        // Fails the second file deletion, with a newline in the message to test log escaping.
        if (++deletions == 2) return Unexpected(test::io_error(platform::IoErrorKind::Other, "the disk went away\nforged"));
        return {};
    };
    const SourceFilter only_b = filter({model("models--b")});
    test::LogCapture logs("warn");
    const auto result = clean(kHuggingFace, &only_b);
    EXPECT_EQ(result.status, CleanupActionStatus::partial);
    EXPECT_EQ(result.reason_code, CleanupReasonCode::itemsSkipped);
    EXPECT_EQ(result.failed_item_count, 1u);
    EXPECT_EQ(result.affected_item_count, 1u);
    // Whichever file went first, what was released and what is back at its path make up the model.
    const std::uint64_t left = fs::exists(model("models--b") / "w") ? 20 : 5;
    EXPECT_EQ(result.released_bytes + left, 25u);
    EXPECT_EQ(names_in(hub()), (std::set<std::string>{"models--a", "models--b", "models--c"}));
    EXPECT_EQ(snapshot_paths(kHuggingFace).size(), 3u);
    const auto lines = logs.matching({"ai_model_permanent_delete_failed provider_id=special.ai-model-hugging-face",
                                      "partial=true released_bytes=" + std::to_string(result.released_bytes) +
                                          " affected_item_count=1 error=", "the disk went away"});
    ASSERT_EQ(lines.size(), 1u);
    // The error text cannot forge a log line.
    EXPECT_NE(lines[0].find("went away\\nforged"), std::string::npos) << lines[0];
}

TEST_F(AiModelCleanup, RunningApplicationsBlockTheWholeRule) {
    // An Ollama store of 7 + 1 = 8 bytes in two files, which the preview records as one candidate.
    const fs::path ollama = profile() / ".ollama" / "models";
    write_sized(ollama / "blobs" / "b", 7);
    write_sized(ollama / "manifests" / "m", 1);
    preview();
    ASSERT_EQ(snapshot_paths(kOllama).size(), 1u);

    // A running `ollama` process blocks the rule; nothing is deleted and the snapshot keeps the
    // candidate.
    processes_ = std::vector<platform::RunningProcess>{{"ollama", std::nullopt}};
    const auto blocked = clean(kOllama);
    expect_counts(blocked, CleanupActionStatus::blocked, CleanupReasonCode::runningProcesses, 8, 0, 0, 1);
    EXPECT_EQ(blocked.running_processes, (std::vector<std::string>{"Ollama", "ollama"}));
    EXPECT_TRUE(fs::exists(ollama / "blobs" / "b"));
    EXPECT_EQ(snapshot_paths(kOllama).size(), 1u);

    // No process snapshot at all is a preflight failure rather than a pass.
    processes_.reset();
    expect_counts(clean(kOllama), CleanupActionStatus::failed, CleanupReasonCode::preflightFailed, 8, 0, 0, 1);
    EXPECT_TRUE(fs::exists(ollama / "blobs" / "b"));

    processes_ = std::vector<platform::RunningProcess>{};
    // With no processes running, the whole store goes: 8 bytes and 2 files.
    expect_counts(clean(kOllama), CleanupActionStatus::completed, std::nullopt, 8, 8, 2, 0);
    EXPECT_FALSE(fs::exists(ollama));
}

TEST_F(AiModelCleanup, AnEmptySnapshotCompletesWithNothingToDo) {
    preview();
    // The preview recorded no whisper candidates, so the rule completes with all counts zero.
    expect_counts(clean("special.ai-model-whisper"), CleanupActionStatus::completed, std::nullopt, 0, 0, 0, 0);
}

TEST_F(AiModelCleanup, APoisonedStoreFailsThePreflight) {
    preview();
    // A holder that throws while holding the store's lock leaves it poisoned; the next cleanup
    // must fail its preflight rather than read the snapshot.
    EXPECT_THROW(store_.run_locked_for_tests([] { throw std::runtime_error("holder died"); }), std::runtime_error);
    expect_counts(clean(kHuggingFace), CleanupActionStatus::failed, CleanupReasonCode::preflightFailed, 0, 0, 0, 1);
}

#if !defined(_WIN32)

TEST_F(AiModelCleanup, ACandidateSwappedForALinkIsNotDeleted) {
    preview();
    // After the scan, models--a is replaced by a link to a folder that looks the same.
    const fs::path decoy = base_.path() / "decoy";
    fs::rename(model("models--a"), decoy);
    fs::create_directory_symlink(decoy, model("models--a"));
    // Released 55 = 25 + 30 from `models--b` and `models--c` (3 files); the swapped `models--a` is
    // the one failed item.
    expect_counts(clean(kHuggingFace), CleanupActionStatus::partial, CleanupReasonCode::itemsSkipped, 65, 55, 3, 1);
    EXPECT_TRUE(fs::exists(decoy / "w"));
    EXPECT_TRUE(fs::is_symlink(model("models--a")));
    EXPECT_EQ(snapshot_paths(kHuggingFace), (std::vector<fs::path>{model("models--a")}));
}

TEST_F(AiModelCleanup, LinksInsideAModelAreRemovedThemselvesNeverFollowed) {
    // models--a holds links to data outside the store, there at the scan already.
    const fs::path outside = base_.path() / "outside";
    write_sized(outside / "dir" / "precious", 4);
    write_sized(outside / "file", 3);
    // The link names start with `zz` and are created before the preview, so they are part of the
    // recorded fingerprint.
    fs::create_directory_symlink(outside / "dir", model("models--a") / "zz-dir-link");
    fs::create_symlink(outside / "file", model("models--a") / "zz-file-link");
    preview();
    ASSERT_EQ(snapshot_paths(kHuggingFace).size(), 3u);

    test::LogCapture logs("warn");
    const auto result = clean(kHuggingFace);
    // Every model goes, its links with it; what they point to stays as it was.
    EXPECT_EQ(result.status, CleanupActionStatus::completed);
    EXPECT_EQ(result.failed_item_count, 0u);
    EXPECT_TRUE(names_in(hub()).empty());
    // The targets still hold what `write_sized` wrote, so deleting the links did not follow them.
    EXPECT_EQ(test::read_file(outside / "dir" / "precious"), "xxxx");
    EXPECT_EQ(test::read_file(outside / "file"), "xxx");
    EXPECT_TRUE(snapshot_paths(kHuggingFace).empty());
    // No deletion failure was logged: the links were removed as entries, without errors.
    EXPECT_TRUE(logs.matching({"ai_model_permanent_delete_failed"}).empty());
}

#endif

}  // namespace
}  // namespace sorrelbay::core::cleanup::ai_models
