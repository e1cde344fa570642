/*
 * Checks the clean command against faked services. The command scans, reports, picks the rules to
 * apply, asks for confirmation and executes. It then turns each result into an outcome with an
 * exit code, human text and JSON data. FakeClean records the order of outside calls in trace,
 * along with every write and its stream, each prompt, the request passed to execute, and each
 * cancel request the interrupt state forwards. Tests can therefore check both what came back and
 * what happened on the way. Rule selection and answer matching are also tested directly.
 */
#include "cli/commands/clean/clean_command.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/commands/clean/confirmation.hpp"
#include "cli/commands/clean/rule_selection.hpp"
#include "cli/output/scan_report.hpp"
#include "cli/progress/progress_options.hpp"
#include "support/scan_rows.hpp"

namespace sorrelbay::cli {
namespace {

using core::OperationKind;
using core::cleanup::CleanupActionStatus;
using core::cleanup::CleanupExecutionRequest;
using core::cleanup::CleanupExecutionResult;
using core::cleanup::CleanupScanResult;
using core::cleanup::RuleGroup;
using platform::IoError;
using platform::IoErrorKind;

// Scan order differs from the report's group order: "custom.notes" is last here but its group
// comes first in the report.
CleanupScanResult sample_scan() {
    CleanupScanResult scan;
    // As the selection test below expects, the fourth argument marks a row selectable and the
    // fifth marks it recommended. Empty rows are never chosen.
    scan.rules = {
        test::scan_row("dev.npm-cache", RuleGroup::development, 2048, true, true),
        test::scan_row("browser.cache", RuleGroup::browser, 1024, true, false),
        test::scan_row("app.empty", RuleGroup::application, 0, true, true),
        test::scan_row("system.review", RuleGroup::system, 4096, false, true),
        test::scan_row("custom.notes", RuleGroup::custom, 1024, true, true),
    };
    // Totals are filled in only after every row is set; nothing_to_select skips this step.
    core::cleanup::apply_scan_row_totals(scan);
    return scan;
}

// Neither row can be chosen: one holds no bytes and the other is not selectable.
CleanupScanResult nothing_to_select() {
    CleanupScanResult scan;
    scan.rules = {test::scan_row("app.empty", RuleGroup::application, 0, true, true),
                  test::scan_row("system.review", RuleGroup::system, 4096, false, true)};
    return scan;
}

using Written = std::vector<std::pair<OutputStream, std::string>>;

// The command with every outside call faked and recorded.
struct FakeClean {
    CleanupScanResult scan = sample_scan();
    std::optional<core::CoreError> scan_error;
    // Makes the fake scan fire the interrupt itself and then return a Cancelled error.
    bool interrupt_during_scan = false;
    CleanupExecutionResult execution;
    std::optional<core::CoreError> execute_error;
    bool stdin_terminal = true;
    bool stderr_terminal = false;
    // The line handed back when the command reads standard input. Setting it to an error simulates
    // a failed read.
    Result<std::string, IoError> answer = std::string("y");
    std::optional<IoError> prompt_error;
    // Runs inside the fake apply, with the check the command passed.
    std::function<void(const util::CancellationCheck&)> during_execute;

    // Names of outside calls in the order they happened, so tests can prove that a step was
    // skipped.
    std::vector<std::string> trace;
    Written written;
    std::vector<std::string> prompts;
    std::optional<CleanupExecutionRequest> request;
    std::vector<OperationKind> cancel_requests;
    // Each cancel request the interrupt state forwards is stored with the operation kind that was
    // marked at that moment.
    InterruptState interrupt{[this](OperationKind kind) { cancel_requests.push_back(kind); }};

    CleanCommandServices services() {
        CleanCommandServices s;
        s.run_scan = [this](bool, std::unique_ptr<core::cleanup::ScanProgressSink> progress)
            -> core::CoreResult<CleanupScanResult> {
            trace.push_back("scan");
            // A progress sink must be passed even when progress display is off.
            EXPECT_TRUE(progress);
            if (interrupt_during_scan) {
                interrupt.handle_interrupt();
                return Unexpected(core::CoreError("operation cancelled", core::CoreErrorCode::Cancelled));
            }
            if (scan_error) return Unexpected(*scan_error);
            return scan;
        };
        // The request is kept for inspection. during_execute runs with the command's own
        // cancellation check before the stored result or error is returned.
        s.execute = [this](CleanupExecutionRequest r, core::cleanup::ExecutionProgressSink&,
                           const util::CancellationCheck& check) -> core::CoreResult<CleanupExecutionResult> {
            trace.push_back("execute");
            request = std::move(r);
            if (during_execute) during_execute(check);
            if (execute_error) return Unexpected(*execute_error);
            return execution;
        };
        s.stdin_is_terminal = [this] {
            trace.push_back("stdin terminal");
            return stdin_terminal;
        };
        s.stderr_is_terminal = [this] { return stderr_terminal; };
        s.read_stdin_line = [this] {
            trace.push_back("read");
            return answer;
        };
        s.write = [this](OutputStream stream, std::string_view text) { written.emplace_back(stream, text); };
        // Unlike write, the prompt can fail, and its error becomes the command's error.
        s.write_prompt = [this](std::string_view text) -> Result<void, IoError> {
            trace.push_back("prompt");
            prompts.emplace_back(text);
            if (prompt_error) return Unexpected(*prompt_error);
            return {};
        };
        return s;
    }

    // show_progress defaults to false, so most tests see no progress writes.
    CommandOutcome run(CleanArgs args, OutputFormat format = OutputFormat::Human, bool show_progress = false) {
        CommandContext context{.interrupt = interrupt, .format = format, .show_progress = show_progress};
        return run_clean_command(args, context, services());
    }
};

CleanArgs apply_args(std::optional<CleanupSelection> selection = std::nullopt, bool dry_run = false, bool yes = false) {
    CleanArgs args;
    args.apply = true;
    args.selection = selection;
    args.dry_run = dry_run;
    args.yes = yes;
    return args;
}

// The plain report with every option off, against which the human texts are compared.
std::string report_of(const CleanupScanResult& scan) { return render_scan_report(scan, false, false, false); }

nlohmann::json ids(std::vector<std::string> values) { return nlohmann::json(std::move(values)); }

TEST(RuleSelection, KeepsSelectableNonEmptyRowsInScanOrder) {
    const auto rules = sample_scan().rules;
    auto names = [](const std::vector<SelectedRule>& selected) {
        std::vector<std::string> out;
        for (const auto& rule : selected) out.push_back(rule.rule_id);
        return out;
    };
    const auto recommended = select_rules_for_apply(rules, CleanupSelection::Recommended);
    EXPECT_EQ(names(recommended), (std::vector<std::string>{"dev.npm-cache", "custom.notes"}));
    // The two recommended rows hold 2048 + 1024 = 3072 bytes.
    EXPECT_EQ(selected_bytes(recommended), 3072u);
    const auto all = select_rules_for_apply(rules, CleanupSelection::All);
    EXPECT_EQ(names(all), (std::vector<std::string>{"dev.npm-cache", "browser.cache", "custom.notes"}));

    // The byte sum stops at UINT64_MAX instead of wrapping around to a small number.
    const std::vector<SelectedRule> huge{{"a", UINT64_MAX}, {"b", 5}};
    EXPECT_EQ(selected_bytes(huge), UINT64_MAX);
}

TEST(CleanCommand, ScanAloneReportsAndChangesNothing) {
    FakeClean fake;
    auto outcome = fake.run(CleanArgs{});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->command, "clean.scan");
    EXPECT_EQ(outcome->exit_code, 0);
    // Scanning alone writes nothing itself; the report and the closing sentence are returned for
    // the caller to print.
    EXPECT_EQ(outcome->human_text, report_of(fake.scan) + "\n\nNo files changed.");
    EXPECT_EQ(outcome->data, core::cleanup::serialize_scan_result(fake.scan).value());
    EXPECT_EQ(fake.trace, (std::vector<std::string>{"scan"}));
    EXPECT_TRUE(fake.written.empty());
}

TEST(CleanCommand, ScanFailuresMapToTheirExitCodes) {
    FakeClean busy;
    // A conflicting operation fails the scan with 5 even though apply was requested, because the
    // scan runs first.
    busy.scan_error = core::CoreError("another SorrelBay operation is already running; requested=cleanup_scan",
                                      core::CoreErrorCode::Conflict);
    auto outcome = busy.run(apply_args());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().exit_code, 5);
    EXPECT_EQ(outcome.error().message, "another SorrelBay operation is already running; requested=cleanup_scan");

    // An interrupt during the scan reaches the marked scan operation and ends the command with 7.
    FakeClean interrupted;
    interrupted.interrupt_during_scan = true;
    outcome = interrupted.run(CleanArgs{});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().exit_code, 7);
    // Only cleanup_scan is asked to cancel, because the scan was the marked operation when the
    // interrupt came.
    EXPECT_EQ(interrupted.cancel_requests, (std::vector<OperationKind>{OperationKind::cleanup_scan}));
}

TEST(CleanCommand, NothingSelectableNeverAsksAndNamesTheSelection) {
    struct Case {
        std::optional<CleanupSelection> selection;
        OutputFormat format;
        std::string word;
    };
    // Without --selection the message names recommended. JSON data still carries the selection
    // name, an empty id list, zero bytes and a null cleanup, without a cancelled key.
    for (const Case& c : {Case{std::nullopt, OutputFormat::Human, "recommended"},
                          Case{CleanupSelection::All, OutputFormat::Human, "all"},
                          Case{std::nullopt, OutputFormat::Json, "recommended"}}) {
        SCOPED_TRACE(c.word);
        FakeClean fake;
        fake.scan = nothing_to_select();
        auto outcome = fake.run(apply_args(c.selection), c.format);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->exit_code, 0);
        EXPECT_EQ(outcome->command, "clean.apply");
        EXPECT_EQ(outcome->human_text, report_of(fake.scan) + "\n\nNo " + c.word +
                                           " cleanup items are currently available. No files changed.");
        EXPECT_EQ(outcome->data["selection"], c.word);
        EXPECT_EQ(outcome->data["selectedRuleIds"], nlohmann::json::array());
        EXPECT_EQ(outcome->data["selectedBytes"], 0);
        EXPECT_TRUE(outcome->data["cleanup"].is_null());
        EXPECT_FALSE(outcome->data.contains("cancelled"));
        EXPECT_EQ(fake.trace, (std::vector<std::string>{"scan"}));
        EXPECT_TRUE(fake.written.empty());
    }
}

TEST(CleanCommand, MachineFormatsWithoutConsentFailBeforeAnythingIsPrinted) {
    for (const OutputFormat format : {OutputFormat::Json, OutputFormat::Jsonl}) {
        FakeClean fake;
        // Without --yes, a JSON or JSON Lines apply fails with 4 straight after the scan, before
        // the terminal check or any prompt. With progress on, only progress lines on standard
        // error may have been written.
        auto outcome = fake.run(apply_args(), format, /*show_progress=*/true);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().exit_code, 4);
        EXPECT_EQ(outcome.error().message,
                  "non-interactive cleanup requires --yes; use --dry-run to verify without changes");
        EXPECT_EQ(fake.trace, (std::vector<std::string>{"scan"}));
        // Progress lines only (standard error); no report, no prompt.
        for (const auto& [stream, text] : fake.written) {
            EXPECT_EQ(stream, OutputStream::Stderr);
            EXPECT_NE(text.find("\"type\":\"progress\""), std::string::npos) << text;
        }
    }
}

TEST(CleanCommand, StdinThatIsNoTerminalFailsAfterTheReportAndTheSelectedLine) {
    FakeClean fake;
    fake.stdin_terminal = false;
    auto outcome = fake.run(apply_args());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().exit_code, 4);
    // The report goes to standard output and the selected line to standard error before the
    // terminal check fails with 4. 3072 bytes are shown as 3.00 KB.
    EXPECT_EQ(fake.written,
              (Written{{OutputStream::Stdout, report_of(fake.scan) + "\n"},
                       {OutputStream::Stderr, "\nSelected 2 item(s), 3.00 KB using the recommended selection.\n"}}));
    EXPECT_EQ(fake.trace, (std::vector<std::string>{"scan", "stdin terminal"}));
}

TEST(CleanCommand, PromptNamesTheSelection) {
    FakeClean recommended;
    recommended.answer = std::string("n");
    ASSERT_TRUE(recommended.run(apply_args()));
    // The prompt names the selection, the item count and the size. The all selection uses a
    // wording that warns about items needing review. Its 3 items total 2048 + 1024 + 1024 = 4096
    // bytes, shown as 4.00 KB.
    EXPECT_EQ(recommended.prompts, (std::vector<std::string>{"Apply the recommended cleanup (2 item(s), 3.00 KB)? [y/N] "}));

    FakeClean all;
    all.answer = std::string("n");
    ASSERT_TRUE(all.run(apply_args(CleanupSelection::All)));
    EXPECT_EQ(all.prompts, (std::vector<std::string>{"Apply all selectable items, including items that require "
                                                     "review (3 item(s), 4.00 KB)? [y/N] "}));
    EXPECT_EQ(all.written.at(1).second, "\nSelected 3 item(s), 4.00 KB using the all selection.\n");
}

TEST(CleanCommand, AnswersAcceptOnlyYOrYes) {
    struct Case {
        std::string answer;
        bool accepts;
    };
    // Surrounding whitespace is trimmed, including a carriage return, a no-break space and an
    // ideographic space, and the rest is matched against y or yes regardless of case. Anything
    // else declines.
    const std::vector<Case> cases = {
        {"y", true},      {"  y  ", true},   {"yes\r", true},   {"YES", true},    {"\u00a0Yes\u3000", true},
        {"", false},      {"yes!", false},   {"oui", false},    {"y e s", false}, {"n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(confirmation_accepts(c.answer), c.accepts);
        FakeClean fake;
        fake.answer = c.answer;
        auto outcome = fake.run(apply_args());
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->command, "clean.apply");
        const bool executed = fake.request.has_value();
        EXPECT_EQ(executed, c.accepts);
        // Declining is not an error: the outcome has 7, cancelled set, a null cleanup, and the
        // selection and scan it would have applied.
        if (c.accepts) continue;
        EXPECT_EQ(outcome->exit_code, 7);
        EXPECT_EQ(outcome->human_text, "Cleanup cancelled. No files changed.");
        EXPECT_EQ(outcome->data["cancelled"], true);
        EXPECT_TRUE(outcome->data["cleanup"].is_null());
        EXPECT_EQ(outcome->data["selectedRuleIds"], ids({"dev.npm-cache", "custom.notes"}));
        EXPECT_EQ(outcome->data["selectedBytes"], 3072);
        EXPECT_EQ(outcome->data["scan"], core::cleanup::serialize_scan_result(fake.scan).value());
    }
}

TEST(CleanCommand, PromptAndReadFailuresAreIoErrors) {
    struct Case {
        std::optional<IoError> prompt_error;
        std::optional<IoError> read_error;
        std::uint8_t exit_code;
    };
    const IoError denied = IoError::from_parts(IoErrorKind::PermissionDenied, 13, "Permission denied (os error 13)");
    const IoError not_utf8 = IoError::from_kind(IoErrorKind::InvalidData, "standard input is not valid UTF-8");
    const IoError broken = IoError::from_parts(IoErrorKind::BrokenPipe, 32, "Broken pipe (os error 32)");
    // Permission denied gives 6 whether it came from writing the prompt or reading the answer,
    // while invalid input and a broken pipe give 3. The message is the error's display text, and
    // execute is never called.
    for (const Case& c : {Case{std::nullopt, denied, 6}, Case{std::nullopt, not_utf8, 3}, Case{broken, std::nullopt, 3},
                          Case{denied, std::nullopt, 6}}) {
        FakeClean fake;
        fake.prompt_error = c.prompt_error;
        if (c.read_error) fake.answer = Unexpected(*c.read_error);
        auto outcome = fake.run(apply_args());
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().exit_code, c.exit_code);
        EXPECT_EQ(outcome.error().message, (c.prompt_error ? c.prompt_error : c.read_error)->display());
        EXPECT_FALSE(fake.request);
    }
}

TEST(CleanCommand, DryRunNeverPromptsAndReportsTheSelectedBytes) {
    FakeClean fake;
    fake.stdin_terminal = false;
    fake.execution.dry_run = true;
    // As the service reports a dry run: a previewed action affects nothing, a blocked one fails.
    for (const auto status : {CleanupActionStatus::previewed, CleanupActionStatus::blocked,
                              CleanupActionStatus::previewed}) {
        core::cleanup::CleanupActionResult action;
        action.status = status;
        action.failed_item_count = status == CleanupActionStatus::blocked ? 1 : 0;
        fake.execution.actions.push_back(action);
    }
    fake.execution.affected_item_count = 0;
    fake.execution.failed_item_count = 1;
    fake.execution.released_bytes = 0;
    // Dry run skips the terminal check and the prompt even though stdin is not a terminal. The two
    // previewed actions count as passing preflight, and the one failed item makes the exit code 8.
    auto outcome = fake.run(apply_args(CleanupSelection::All, /*dry_run=*/true));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->human_text, "Dry run completed: 4.00 KB selected, 2 item(s) passed preflight, 1 item(s) "
                                   "skipped or failed.");
    EXPECT_EQ(outcome->exit_code, 8);
    EXPECT_EQ(fake.trace, (std::vector<std::string>{"scan", "execute"}));
    ASSERT_TRUE(fake.request);
    EXPECT_TRUE(fake.request->dry_run);
}

TEST(CleanCommand, FinishedApplyExitCodes) {
    struct Case {
        bool interrupt;
        std::uint64_t failed;
        std::uint8_t exit_code;
    };
    // Failed items alone give 8, while an interrupt during execution gives 7 whether or not items
    // failed.
    for (const Case& c : {Case{false, 0, 0}, Case{false, 2, 8}, Case{true, 2, 7}, Case{true, 0, 7}}) {
        SCOPED_TRACE(testing::Message() << c.interrupt << " " << c.failed);
        FakeClean fake;
        fake.execution.released_bytes = 1024;
        fake.execution.affected_item_count = 3;
        fake.execution.failed_item_count = c.failed;
        bool check_before = true;
        bool check_after = false;
        // The check is read before and after the fake fires the interrupt. It must be false
        // beforehand and turn true only when an interrupt happened.
        fake.during_execute = [&](const util::CancellationCheck& check) {
            check_before = check();
            if (c.interrupt) fake.interrupt.handle_interrupt();
            check_after = check();
        };
        // --yes with JSON Lines output skips the prompt entirely.
        auto outcome = fake.run(apply_args(std::nullopt, false, /*yes=*/true), OutputFormat::Jsonl);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->exit_code, c.exit_code);
        EXPECT_EQ(outcome->human_text, "Cleanup completed: 1.00 KB removed, 3 item(s) affected, " +
                                           std::to_string(c.failed) + " item(s) skipped or failed.");
        // The interrupt flag is the apply's admission check, and the apply is the marked kind.
        EXPECT_FALSE(check_before);
        EXPECT_EQ(check_after, c.interrupt);
        EXPECT_EQ(fake.cancel_requests,
                  c.interrupt ? std::vector<OperationKind>{OperationKind::cleanup} : std::vector<OperationKind>{});
    }
}

TEST(CleanCommand, ApplyDataAndRequestFollowTheScanOrder) {
    FakeClean fake;
    fake.execution.plan_id = "plan-1";
    auto outcome = fake.run(apply_args(CleanupSelection::All, false, /*yes=*/true), OutputFormat::Json);
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(fake.request);
    const std::vector<std::string> order{"dev.npm-cache", "browser.cache", "custom.notes"};
    EXPECT_EQ(fake.request->selected_rule_ids, order);
    // The request carries only the chosen rule ids in scan order; project roots and source
    // selections stay empty.
    EXPECT_TRUE(fake.request->project_roots.empty());
    EXPECT_TRUE(fake.request->source_selections.empty());
    EXPECT_FALSE(fake.request->dry_run);

    std::vector<std::string> keys;
    // nlohmann::json objects keep their keys sorted, so this checks the set of keys rather than
    // the order they were added.
    for (const auto& item : outcome->data.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"cleanup", "scan", "selectedBytes", "selectedRuleIds", "selection"}));
    EXPECT_EQ(outcome->data["selectedRuleIds"], ids(order));
    EXPECT_EQ(outcome->data["selectedBytes"], 4096);
    EXPECT_EQ(outcome->data["selection"], "all");
    EXPECT_EQ(outcome->data["cleanup"]["planId"], "plan-1");
    // No record is included in the cleanup data here, so record serializes as null.
    EXPECT_TRUE(outcome->data["cleanup"]["record"].is_null());
    EXPECT_TRUE(fake.written.empty());
}

TEST(CleanCommand, FailedApplyStillErasesTheTerminalLine) {
    FakeClean fake;
    fake.stderr_terminal = true;
    fake.execute_error = core::CoreError("cleanup root is a protected location", core::CoreErrorCode::AccessDenied);
    auto outcome = fake.run(apply_args(std::nullopt, false, /*yes=*/true), OutputFormat::Human, /*show_progress=*/true);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().exit_code, 6);
    EXPECT_EQ(outcome.error().message, "cleanup root is a protected location");
    // With a terminal standard error and progress on, the last two writes are the preparing line
    // and a bare line reset. The progress line is therefore cleared even though execution failed.
    ASSERT_GE(fake.written.size(), 2u);
    EXPECT_EQ(fake.written[fake.written.size() - 2].second, std::string(kLineReset) + "Preparing cleanup...");
    EXPECT_EQ(fake.written.back().second, kLineReset);
}

}  // namespace
}  // namespace sorrelbay::cli
