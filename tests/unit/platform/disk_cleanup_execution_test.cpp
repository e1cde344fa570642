/*
 * Runs DiskCleanupEngine::execute against a scripted FakeDiskCleanupSources and checks both the
 * counts in the returned DiskCleanupExecution and the log lines captured during the run. Each
 * fixture builds one engine over the fake machine and a scan cache, and table-driven tests reuse
 * that fixture case after case, so every loop first overwrites the machine fields its cases depend
 * on. Recycle bin, system logs and cleanup handlers each get a preflight answer, a purge outcome
 * and a verification answer, and the tests vary which of the three fails or is cancelled. The last
 * two tests pair scans with runs to check which entry point may purge previous installations and
 * that a run makes the next scan query the machine again.
 */
#include <gtest/gtest.h>

#include <regex>

#include "platform/disk_cleanup_engine.hpp"
#include "support/log_capture.hpp"
#include "unit/platform/disk_cleanup_fake_sources.hpp"

namespace sorrelbay::platform {
namespace {

using Status = DiskCleanupExecutionStatus;
using Measured = HandlerMeasurement::State;

// Copies every captured message and rewrites each elapsed time to a fixed token, so
// "elapsed_ms=137" becomes "elapsed_ms=N" and finished events can be compared as exact strings.
std::vector<std::string> events(const test::LogCapture& capture) {
    std::vector<std::string> out;
    for (const auto& message : capture.messages()) {
        out.push_back(std::regex_replace(message, std::regex("elapsed_ms=[0-9]+"), "elapsed_ms=N"));
    }
    return out;
}

// The five result values the tests compare, written in case tables as {status, expected, released,
// affected, failed}.
struct Counts {
    Status status;
    std::uint64_t expected;
    std::uint64_t released;
    std::uint64_t affected;
    std::uint64_t failed;
};

// The label is streamed into each failure message so a failing row of a case table can be
// identified.
void expect_counts(const DiskCleanupExecution& result, const Counts& counts, const std::string& label) {
    EXPECT_EQ(result.status, counts.status) << label;
    EXPECT_EQ(result.bytes_expected, counts.expected) << label;
    EXPECT_EQ(result.released_bytes, counts.released) << label;
    EXPECT_EQ(result.affected_item_count, counts.affected) << label;
    EXPECT_EQ(result.failed_item_count, counts.failed) << label;
}

// The fake machine, the cache and the engine live for the whole test, so state such as counters
// and queued answers carries over between execute calls unless a test resets it.
class DiskCleanupExecutionTest : public ::testing::Test {
protected:
    DiskCleanupExecution execute(DiskCleanupKind kind,
                                 const util::CancellationCheck& cancellation = util::never_cancelled()) {
        // By default the check never reports cancellation, so only tests that pass their own check
        // see a cancelled run.
        return engine_.execute(kind, cancellation);
    }

    // engine_ is constructed from machine_ and cache_, and members are initialised in declaration
    // order, so both must stay declared above it.
    test::FakeDiskCleanupSources machine_;
    DiskCleanupScanCache cache_;
    DiskCleanupEngine engine_{machine_, cache_};
};

TEST_F(DiskCleanupExecutionTest, RecycleBinOutcomes) {
    struct Case {
        std::string label;
        std::deque<Result<RecycleBinInfo, std::string>> answers;
        RecycleBinEmptying emptying;
        bool cancelled;
        Counts counts;
        int emptyings;
        std::vector<std::string> events;
    };
    const std::string finished = "windows_recycle_bin_cleanup_finished status=";
    // The first queued answer is the preflight query and the second the query after emptying; the
    // fake repeats the last. For "two items stay" the bin goes from 100 bytes in 5 items to 30 in
    // 2, giving 70 released, 3 affected and 2 failed; when emptying reports an error but the bin
    // is found empty, every byte and item counts as released and the single failed operation is
    // counted, making the status Partial rather than Completed.
    const std::vector<Case> cases{
        {"empty bin", {RecycleBinInfo{0, 0}}, {true, {}}, false, {Status::Completed, 0, 0, 0, 0}, 0, {}},
        {"emptied", {RecycleBinInfo{100, 4}, RecycleBinInfo{0, 0}}, {true, {}}, false,
         {Status::Completed, 100, 100, 4, 0}, 1,
         {finished + "Completed expected_bytes=100 released_bytes=100 affected_item_count=4 failed_item_count=0"}},
        {"two items stay", {RecycleBinInfo{100, 5}, RecycleBinInfo{30, 2}}, {true, {}}, false,
         {Status::Partial, 100, 70, 3, 2}, 1,
         {finished + "Partial expected_bytes=100 released_bytes=70 affected_item_count=3 failed_item_count=2"}},
        {"emptying failed, bin empty", {RecycleBinInfo{100, 5}, RecycleBinInfo{0, 0}}, {false, "Error { E }"}, false,
         {Status::Partial, 100, 100, 5, 1}, 1,
         {"windows_recycle_bin_empty_failed error=Error { E }",
          finished + "Partial expected_bytes=100 released_bytes=100 affected_item_count=5 failed_item_count=1"}},
        {"nothing went", {RecycleBinInfo{100, 5}, RecycleBinInfo{100, 5}}, {false, "Error { E }"}, false,
         {Status::Failed, 100, 0, 0, 5}, 1,
         {"windows_recycle_bin_empty_failed error=Error { E }",
          finished + "Failed expected_bytes=100 released_bytes=0 affected_item_count=0 failed_item_count=5"}},
        {"unverified", {RecycleBinInfo{100, 5}, Unexpected(std::string("recycle bin query failed: X"))},
         {true, {}}, false, {Status::VerificationFailed, 100, 0, 0, 1}, 1,
         {"windows_recycle_bin_verification_failed purge_succeeded=true error=recycle bin query failed: X"}},
        {"preflight failed", {Unexpected(std::string("recycle bin query failed: Y"))}, {true, {}}, false,
         {Status::Failed, 0, 0, 0, 1}, 0, {"windows_recycle_bin_preflight_failed error=recycle bin query failed: Y"}},
        {"cancelled", {RecycleBinInfo{100, 5}}, {true, {}}, true, {Status::Cancelled, 100, 0, 0, 0}, 0, {}},
    };
    // All cases share one machine, so each iteration overwrites the queue, the emptying result and
    // the emptying counter before running.
    for (const auto& c : cases) {
        machine_.recycle_bin = c.answers;
        machine_.emptying = c.emptying;
        machine_.emptyings = 0;
        // The capture is created inside the loop so each case sees only its own log lines.
        test::LogCapture capture;
        const auto result = execute(DiskCleanupKind::RecycleBin, [&] { return c.cancelled; });
        expect_counts(result, c.counts, c.label);
        EXPECT_EQ(result.kind, DiskCleanupKind::RecycleBin);
        EXPECT_EQ(machine_.emptyings, c.emptyings) << c.label;
        EXPECT_EQ(events(capture), c.events) << c.label;
    }
}

TEST_F(DiskCleanupExecutionTest, SystemLogCounts) {
    // The second enumeration is the walk after purging: 10+20+30+5 = 65 bytes are expected, and
    // since only changed.log (20 bytes) is still listed, 65-20 = 45 are released; the two deleted
    // files are the affected items, changed.log the one failure, and gone.log counts in neither.
    machine_.logs = {test::log_candidates({{"ok.log", 10}, {"changed.log", 20}, {"gone.log", 30}, {"ok2.log", 5}}),
                     test::log_candidates({{"changed.log", 20}})};
    // Outcomes are keyed by file name; the fake reports every file not listed here as Deleted.
    machine_.purge_outcomes = {{"changed.log", SystemLogPurgeOutcome::Failed}, {"gone.log", SystemLogPurgeOutcome::Gone}};
    expect_counts(execute(DiskCleanupKind::SystemLogs), {Status::Partial, 65, 45, 2, 1}, "partial");

    // The verification walk fails here, so no bytes are confirmed released even though ok.log was
    // deleted, and the run ends Partial with one affected and one failed item.
    machine_.logs = {test::log_candidates({{"ok.log", 10}}), std::string("Windows system directory is unavailable")};
    machine_.purge_outcomes.clear();
    expect_counts(execute(DiskCleanupKind::SystemLogs), {Status::Partial, 10, 0, 1, 1}, "unverified");

    // A single queued failure repeats, so the very first walk fails and nothing is purged.
    machine_.logs = {std::string("Windows system directory is unavailable")};
    test::LogCapture capture;
    expect_counts(execute(DiskCleanupKind::SystemLogs), {Status::Failed, 0, 0, 0, 1}, "preflight");
    EXPECT_EQ(events(capture),
              (std::vector<std::string>{"windows_system_log_preflight_failed error=Windows system directory is unavailable"}));

    machine_.logs = {SystemLogWalkCancelled{}};
    expect_counts(execute(DiskCleanupKind::SystemLogs), {Status::Cancelled, 0, 0, 0, 0}, "cancelled walk");

    // The re-walk finds nothing, so the byte is counted as released, yet the status is Failed
    // because the only item failed to purge.
    machine_.logs = {test::log_candidates({{"a.log", 1}}), test::log_candidates({})};
    machine_.purge_outcomes = {{"a.log", SystemLogPurgeOutcome::Failed}};
    expect_counts(execute(DiskCleanupKind::SystemLogs), {Status::Failed, 1, 1, 0, 1}, "all failed");
}

TEST_F(DiskCleanupExecutionTest, HandlerRunWithEveryOutcome) {
    using Script = test::FakeHandlerScript;
    struct Case {
        std::string label;
        Script script;
        Counts counts;
        std::vector<std::string> events;  // between the started and finished events
    };
    // Builds a successful measurement of the given size with no error text.
    const auto measured = [](std::uint64_t bytes) { return HandlerMeasurement{Measured::Measured, bytes, {}}; };
    // The first scripted measurement is the preflight answer and the second the verification
    // answer after purging; the purge succeeds unless another outcome is passed.
    const auto measures = [](std::vector<HandlerMeasurement> answers,
                             HandlerPurge purge = {HandlerPurge::State::Done, {}}) {
        Script script;
        script.measurements = std::move(answers);
        script.purge = std::move(purge);
        return script;
    };
    // Scripts a key that is missing, cannot be opened with the given text, or opens but fails to
    // activate with the given text.
    const auto failing = [](bool missing, std::string open_failure, std::string activation_failure) {
        Script script;
        script.missing = missing;
        script.open_failure = std::move(open_failure);
        script.activation_failure = std::move(activation_failure);
        return script;
    };
    // A missing key ends Completed with zero counts, while an open or activation failure ends
    // Failed at the initialize stage. A cancelled verification measurement ends Failed with an
    // error event, whereas cancellation at preflight or during the purge ends Cancelled with no
    // event. "released" measures 1000 then 100, so 900 bytes are released.
    const std::vector<Case> cases{
        {"released", measures({measured(1000), measured(100)}), {Status::Completed, 1000, 900, 1, 0}, {}},
        {"nothing to do", measures({measured(0)}), {Status::Completed, 0, 0, 0, 0}, {}},
        {"key missing", failing(true, "", ""), {Status::Completed, 0, 0, 0, 0}, {}},
        {"key closed to us", failing(false, "Access is denied. (os error 5)", ""), {Status::Failed, 0, 0, 0, 1},
         {"windows_disk_cleanup_handler_failed kind=update_cleanup stage=initialize code=native_failure "
          "error=cleanup handler registry access failed: Access is denied. (os error 5)"}},
        {"no release", measures({measured(1000), measured(1000)}), {Status::Failed, 1000, 0, 0, 1},
         {"windows_disk_cleanup_verification_failed kind=update_cleanup reason=no_release"}},
        {"initialize", failing(false, "", "cleanup handler initialization failed: HRESULT(0x80070005)"),
         {Status::Failed, 0, 0, 0, 1},
         {"windows_disk_cleanup_handler_failed kind=update_cleanup stage=initialize code=access_denied "
          "error=cleanup handler initialization failed: HRESULT(0x80070005)"}},
        {"preflight", measures({{Measured::Failed, 0, "cleanup handler measurement is unavailable"}}),
         {Status::Failed, 0, 0, 0, 1},
         {"windows_disk_cleanup_handler_failed kind=update_cleanup stage=preflight code=native_failure "
          "error=cleanup handler measurement is unavailable"}},
        {"purge",
         measures({measured(50)}, {HandlerPurge::State::Failed, "cleanup handler execution failed: HRESULT(0x00000001)"}),
         {Status::Failed, 50, 0, 0, 1},
         {"windows_disk_cleanup_handler_failed kind=update_cleanup stage=purge code=native_failure "
          "error=cleanup handler execution failed: HRESULT(0x00000001)"}},
        {"verify cancelled", measures({measured(50), {Measured::Cancelled, 0, {}}}), {Status::Failed, 50, 0, 0, 1},
         {"windows_disk_cleanup_handler_failed kind=update_cleanup stage=verify code=native_failure "
          "error=cleanup handler operation was cancelled"}},
        {"purge cancelled", measures({measured(50)}, {HandlerPurge::State::Cancelled, {}}),
         {Status::Cancelled, 50, 0, 0, 0}, {}},
        {"preflight cancelled", measures({{Measured::Cancelled, 0, {}}}), {Status::Cancelled, 0, 0, 0, 0}, {}},
    };
    for (const auto& c : cases) {
        // UpdateCleanup runs the handler under the "Update Cleanup" key, so each case replaces the
        // whole handler map with just that entry.
        machine_.handlers = {{"Update Cleanup", c.script}};
        test::LogCapture capture;
        const auto result = execute(DiskCleanupKind::UpdateCleanup);
        expect_counts(result, c.counts, c.label);
        auto lines = events(capture);
        // ASSERT stops the case before front() and back() are used on fewer than two lines.
        ASSERT_GE(lines.size(), 2u) << c.label;
        EXPECT_EQ(lines.front(), "windows_disk_cleanup_execution_started kind=update_cleanup") << c.label;
        // The finished event is rebuilt from the case's expected counts, so it must match the
        // returned counts field by field.
        EXPECT_EQ(lines.back(), "windows_disk_cleanup_execution_finished kind=update_cleanup status=" +
                                    std::string(disk_cleanup_execution_status_name(c.counts.status)) +
                                    " bytes_expected=" + std::to_string(c.counts.expected) +
                                    " released_bytes=" + std::to_string(c.counts.released) +
                                    " affected_item_count=" + std::to_string(c.counts.affected) +
                                    " failed_item_count=" + std::to_string(c.counts.failed) + " elapsed_ms=N")
            << c.label;
        // Whatever lies between the started and finished events must equal the case's event list
        // exactly, including its order.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end() - 1), c.events) << c.label;
    }
}

TEST_F(DiskCleanupExecutionTest, HandlerRunCannotStart) {
    // A session that cannot open fails the run without a handler-specific event, leaving just the
    // two framing events.
    machine_.session_failure = "native disk cleanup COM initialization failed: HRESULT(0x8000FFFF)";
    test::LogCapture capture;
    expect_counts(execute(DiskCleanupKind::InternetCache), {Status::Failed, 0, 0, 0, 1}, "session");
    EXPECT_EQ(events(capture).size(), 2u) << "only the started and finished events";

    machine_.session_failure.clear();
    // The session now opens but the system volume root cannot be resolved, which also fails the
    // run.
    machine_.volume = Unexpected(std::string("Windows system directory is unavailable"));
    expect_counts(execute(DiskCleanupKind::InternetCache), {Status::Failed, 0, 0, 0, 1}, "volume");

    machine_.volume = std::string("C:\\");
    machine_.handlers = {{"Internet Cache Files", {}}};
    // The cancellation check reports true from the start.
    expect_counts(execute(DiskCleanupKind::InternetCache, [] { return true; }), {Status::Cancelled, 0, 0, 0, 0},
                  "cancelled before the handler");
    // FakeHandler's destructor counts deactivations, so zero shows no handler was ever activated.
    EXPECT_EQ(machine_.deactivations, 0);
}

TEST_F(DiskCleanupExecutionTest, OnlyTheHelperRunsPreviousInstallationsAndEveryRunEmptiesTheCache) {
    machine_.install_every_handler(10);
    machine_.recycle_bin = {RecycleBinInfo{1, 1}};
    const std::array<DiskCleanupKind, 2> kinds{DiskCleanupKind::RecycleBin, DiskCleanupKind::PreviousInstallations};
    // Through plain execute, both PreviousInstallations and a kind cast from a plain integer must
    // fail with one failed item and purge nothing.
    for (const auto kind : {DiskCleanupKind::PreviousInstallations, static_cast<DiskCleanupKind>(7)}) {
        engine_.scan(kinds, util::never_cancelled(), true);
        // The snapshot is taken after the first scan, so the comparison below counts only queries
        // made by the second scan.
        const int queries = machine_.recycle_bin_queries;
        expect_counts(execute(kind), {Status::Failed, 0, 0, 0, 1}, std::string(disk_cleanup_kind_log_name(kind)));
        EXPECT_TRUE(machine_.purged_handlers.empty());
        engine_.scan(kinds, util::never_cancelled(), true);
        // The second scan makes exactly one more recycle-bin query, which the test takes as the
        // failed run having emptied the cache.
        EXPECT_EQ(machine_.recycle_bin_queries, queries + 1);
    }
}

// Through the helper entry point, the handler measures 4000 bytes before the purge and 1000 after,
// so 3000 are released and the handler counts as one affected item.
TEST_F(DiskCleanupExecutionTest, TheHelpersRunPurgesPreviousInstallationsThroughTheirHandler) {
    machine_.handlers["Previous Installations"].measurements = {{Measured::Measured, 4000, {}},
                                                                 {Measured::Measured, 1000, {}}};
    engine_.scan(std::array{DiskCleanupKind::RecycleBin}, util::never_cancelled(), true);
    const int queries = machine_.recycle_bin_queries;
    expect_counts(engine_.execute_previous_installations_in_helper(util::never_cancelled()),
                  {Status::Completed, 4000, 3000, 1, 0}, "purged");
    EXPECT_EQ(machine_.purged_handlers, std::vector<std::string>{"Previous Installations"});
    engine_.scan(std::array{DiskCleanupKind::RecycleBin}, util::never_cancelled(), true);
    EXPECT_EQ(machine_.recycle_bin_queries, queries + 1);

    // With cancellation reported from the start the run stops before measuring, so even the
    // expected byte count stays 0.
    expect_counts(engine_.execute_previous_installations_in_helper([] { return true; }),
                  {Status::Cancelled, 0, 0, 0, 0}, "cancelled first");
}

}  // namespace
}  // namespace sorrelbay::platform
