/*
 * Exercises guard_codex_worktree_sources, which takes a scan row, candidates paired index by index
 * with its sources (each with the checkout holding it, if any) and the outcome of a process check.
 * Sources in a checkout get requiresClose when listed processes run, leaving totals and
 * selectability as they were; when the check failed or never ran they get incompleteMeasurement
 * and their bytes and files leave the row totals, unless every source is withheld, which makes the
 * row limited and not selectable. find_checkout_holding is checked for path-key matching.
 */
#include "core/cleanup/cleaners/project_artifacts/codex_worktree_guard.hpp"

#include <gtest/gtest.h>

#include "platform/facade_paths.hpp"
#include "support/log_capture.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

namespace fs = std::filesystem;
using State = CodexWriterProcessCheck::State;

#if defined(_WIN32)
const fs::path kBase = L"C:\\code";
#else
const fs::path kBase = "/code";
#endif

// A source under this folder is the one the guard acts on.
const fs::path kCheckout = kBase / "codex" / "worktrees" / "g" / "c";

SourceSample sample(const fs::path& path, std::uint64_t bytes, std::uint64_t files,
                    std::optional<SourceBlockReason> reason = std::nullopt) {
    // Builds a source from display path, byte and file counts and an optional block reason.
    return SourceSample{platform::platform_display_path(path), bytes, files, std::nullopt, reason};
}

// Three sources: two plain projects and one inside the assistant's checkout.
struct GuardFixture {
    RuleScanResult row;
    std::vector<CodexGuardCandidate> candidates;

    // Sources of 100, 20 and 5 bytes with 1, 2 and 3 files sum to the row's 125 bytes and 6 files;
    // only the third candidate names a checkout.
    GuardFixture() {
        row.rule_id = "project.node";
        row.selectable = true;
        row.status = RuleScanStatus::found;
        const std::vector<fs::path> paths{kBase / "a" / "node_modules", kBase / "b" / "node_modules",
                                          kCheckout / "node_modules"};
        candidates = {{paths[0], std::nullopt}, {paths[1], std::nullopt}, {paths[2], kCheckout}};
        row.sources = {sample(paths[0], 100, 1), sample(paths[1], 20, 2), sample(paths[2], 5, 3)};
        row.bytes = 125;
        row.file_count = 6;
    }
};

TEST(CodexWorktreeGuard, CandidatesOutsideCheckoutsLeaveTheRowAlone) {
    GuardFixture f;
    // The row keeps its three sources, but with no candidate in a checkout even a failed check
    // changes nothing and logs nothing.
    f.candidates.pop_back();
    const RuleScanResult before = f.row;
    test::LogCapture log("debug");
    guard_codex_worktree_sources(f.row, f.candidates, {State::failed, {}});
    EXPECT_EQ(f.row.bytes, before.bytes);
    EXPECT_FALSE(f.row.sources[2].block_reason);
    EXPECT_TRUE(log.lines().empty());
}

TEST(CodexWorktreeGuard, AssistantNotRunningLeavesTheRowAlone) {
    GuardFixture f;
    test::LogCapture log("debug");
    // A completed check with no running process leaves every source untouched and writes no log.
    guard_codex_worktree_sources(f.row, f.candidates, {State::checked, {}});
    EXPECT_FALSE(f.row.requires_app_close);
    EXPECT_FALSE(f.row.sources[2].block_reason);
    EXPECT_TRUE(log.lines().empty());
}

// The process names are copied to the row; a source needing a close still counts, so bytes stay
// 125 and the row stays found and selectable.
TEST(CodexWorktreeGuard, RunningAssistantMustBeClosed) {
    GuardFixture f;
    test::LogCapture log("info");
    guard_codex_worktree_sources(f.row, f.candidates, {State::checked, {"Codex", "ChatGPT"}});
    EXPECT_EQ(f.row.running_processes, (std::vector<std::string>{"Codex", "ChatGPT"}));
    EXPECT_TRUE(f.row.requires_app_close);
    EXPECT_EQ(f.row.sources[2].block_reason, SourceBlockReason::requiresClose);
    EXPECT_FALSE(f.row.sources[0].block_reason);
    EXPECT_EQ(f.row.bytes, 125u);
    EXPECT_EQ(f.row.status, RuleScanStatus::found);
    EXPECT_TRUE(f.row.selectable);
    EXPECT_EQ(log.matching({"codex_worktree_sources_guarded", "rule_id=project.node", "source_count=1",
                            "process_count=2", "selectable_bytes=125"})
                  .size(),
              1u);
}

// Withholding the checkout source takes 125 - 5 = 120 bytes and 6 - 3 = 3 files, with a warning
// for the failed check.
TEST(CodexWorktreeGuard, FailedCheckWithholdsGuardedSources) {
    GuardFixture f;
    test::LogCapture log("info");
    guard_codex_worktree_sources(f.row, f.candidates, {State::failed, {}});
    EXPECT_EQ(f.row.sources[2].block_reason, SourceBlockReason::incompleteMeasurement);
    EXPECT_EQ(f.row.bytes, 120u);
    EXPECT_EQ(f.row.file_count, 3u);
    EXPECT_TRUE(f.row.selectable);
    EXPECT_EQ(log.matching({"WARN", "codex_worktree_process_check_failed"}).size(), 1u);
    EXPECT_EQ(log.matching({"codex_worktree_sources_guarded", "selectable_bytes=120"}).size(), 1u);
}

// When the only source is withheld the totals stay at 125, but the row turns limited and not
// selectable, and the log reports 0 selectable bytes.
TEST(CodexWorktreeGuard, EveryGuardedSourceWithheldMakesTheRowLimited) {
    GuardFixture f;
    f.row.sources.erase(f.row.sources.begin(), f.row.sources.begin() + 2);
    f.candidates.erase(f.candidates.begin(), f.candidates.begin() + 2);
    test::LogCapture log("info");
    guard_codex_worktree_sources(f.row, f.candidates, {State::notRun, {}});
    EXPECT_FALSE(f.row.selectable);
    EXPECT_EQ(f.row.status, RuleScanStatus::limited);
    EXPECT_EQ(f.row.bytes, 125u);
    EXPECT_EQ(log.matching({"codex_worktree_sources_guarded", "selectable_bytes=0"}).size(), 1u);
}

// A reason already set is not replaced, and its bytes are not subtracted again.
TEST(CodexWorktreeGuard, ExistingBlockReasonIsKept) {
    GuardFixture f;
    f.row.sources[2].block_reason = SourceBlockReason::requiresClose;
    guard_codex_worktree_sources(f.row, f.candidates, {State::failed, {}});
    EXPECT_EQ(f.row.sources[2].block_reason, SourceBlockReason::requiresClose);
    EXPECT_EQ(f.row.bytes, 125u);

    GuardFixture g;
    g.row.sources.erase(g.row.sources.begin(), g.row.sources.begin() + 2);
    g.candidates.erase(g.candidates.begin(), g.candidates.begin() + 2);
    // A running process on the only source only asks for a close, so the row stays selectable and
    // found.
    guard_codex_worktree_sources(g.row, g.candidates, {State::checked, {"Codex"}});
    EXPECT_TRUE(g.row.selectable);
    EXPECT_EQ(g.row.status, RuleScanStatus::found);
}

// A path matches a checkout only at a component boundary, so xy is not under x; on Windows the key
// ignores case.
TEST(CodexWorktreeGuard, CheckoutLookupUsesPathKeys) {
    const std::vector<fs::path> checkouts{kBase / "x", kCheckout};
    EXPECT_EQ(find_checkout_holding(kCheckout / "app" / "target", checkouts), kCheckout);
    EXPECT_FALSE(find_checkout_holding(kBase / "xy", checkouts));
#if defined(_WIN32)
    EXPECT_EQ(find_checkout_holding(L"c:\\CODE\\X\\sub", checkouts), kBase / "x");
#endif
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
