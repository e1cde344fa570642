/*
 * Checks progress output for a cleanup run: the one-line text from format_execution_progress_line
 * and the ExecutionProgressPrinter that sends it through a ProgressWriter. On a terminal, every
 * report rewrites one line behind a reset prefix, and clear_execution_progress_line erases it.
 * When redirected, a newline-ended line appears only when the stage, rule or completed count
 * changes. JSON formats write one compact progress object per report, and further tests cover
 * disabled output, label escaping and how make_progress_options asks about the terminal.
 */
#include "cli/progress/execution_progress_printer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sorrelbay::cli {
namespace {

using core::cleanup::ExecutionProgress;
using core::cleanup::ExecutionStage;

// Each write is kept as its own string; the captured this means the Captured must outlive the
// printer holding the writer.
struct Captured {
    std::vector<std::string> writes;
    ProgressWriter writer() {
        return [this](std::string_view text) { writes.emplace_back(text); };
    }
};

ProgressOptions options(OutputFormat format, bool terminal, bool enabled = true, bool full_paths = false) {
    // Positional aggregate initialisation, so the argument order must match the field order of
    // ProgressOptions.
    return ProgressOptions{enabled, full_paths, terminal, format};
}

ExecutionProgress progress(ExecutionStage stage, std::optional<std::string> rule = std::nullopt,
                           std::uint64_t completed = 0) {
    // Fixed counters give known numbers for the templates: 2 of 4 rules validated, 30 items and
    // 1280 bytes checked, 5 items affected, 1048575 bytes released and 75300 ms elapsed.
    ExecutionProgress p;
    p.stage = stage;
    p.current_rule_id = std::move(rule);
    p.completed_rule_count = completed;
    p.total_rule_count = 4;
    p.validated_rule_count = 2;
    p.checked_item_count = 30;
    p.checked_bytes = 1280;
    p.affected_item_count = 5;
    p.released_bytes = 1048575;
    p.elapsed_ms = 75300;
    return p;
}

TEST(ExecutionProgressLine, TemplatesByStage) {
    // 1280 bytes shows as 1.2 KB and 75300 ms as 75.3 s.
    EXPECT_EQ(format_execution_progress_line(progress(ExecutionStage::validating), std::nullopt),
              "Validating cleanup 2/4 rules \u00b7 30 items checked (1.2 KB) \u00b7 75.3 s");
    // 1048575 bytes, one short of 1024 × 1024, stays in kilobytes as 1024.0 KB. The given label
    // stands where the rule is named.
    EXPECT_EQ(format_execution_progress_line(progress(ExecutionStage::cleaning, "dev.npm-cache", 1), "npm Cache"),
              "Cleaning \u00b7 npm Cache \u00b7 1/4 rules complete \u00b7 5 items affected \u00b7 1024.0 KB removed "
              "\u00b7 75.3 s");
    // With no label, the neutral text "cleanup item" takes the label's place.
    EXPECT_EQ(format_execution_progress_line(progress(ExecutionStage::cleaning), std::nullopt),
              "Cleaning \u00b7 cleanup item \u00b7 0/4 rules complete \u00b7 5 items affected \u00b7 1024.0 KB "
              "removed \u00b7 75.3 s");
    ExecutionProgress quick = progress(ExecutionStage::finalizing, std::nullopt, 4);
    quick.elapsed_ms = 999;
    // Below one second, the time is written in milliseconds.
    EXPECT_EQ(format_execution_progress_line(quick, std::nullopt),
              "Finalizing cleanup \u00b7 4/4 rules complete \u00b7 5 items affected \u00b7 1024.0 KB removed \u00b7 "
              "999 ms");
}

TEST(ExecutionProgressPrinter, TerminalRewritesEveryReportAndErasesAfterTheApply) {
    Captured out;
    ExecutionProgressPrinter printer(options(OutputFormat::Human, true), out.writer());
    printer.clear_execution_progress_line();  // nothing stands yet
    EXPECT_TRUE(out.writes.empty());
    // The notice gets the same reset prefix as reports.
    printer.write_terminal_progress_line(kCleanupNotice);
    printer.report(progress(ExecutionStage::cleaning, "a.x", 0), "X");
    // An identical report is written again on a terminal; repeats are not suppressed here.
    printer.report(progress(ExecutionStage::cleaning, "a.x", 0), "X");
    printer.clear_execution_progress_line();
    ASSERT_EQ(out.writes.size(), 4u);
    // Terminal writes carry no line feed, since each is overwritten by the next.
    EXPECT_EQ(out.writes[0], "\r\x1b[2KPreparing cleanup...");
    EXPECT_TRUE(out.writes[1].starts_with("\r\x1b[2KCleaning ")) << out.writes[1];
    EXPECT_EQ(out.writes[2], out.writes[1]);
    // Clearing writes only the reset prefix, leaving an empty line.
    EXPECT_EQ(out.writes[3], "\r\x1b[2K");
}

TEST(ExecutionProgressPrinter, RedirectedLinesOnlyWhenStageRuleOrCountChanges) {
    Captured out;
    ExecutionProgressPrinter printer(options(OutputFormat::Human, false), out.writer());
    printer.write_terminal_progress_line(kCleanupNotice);
    printer.report(progress(ExecutionStage::validating), std::nullopt);
    printer.report(progress(ExecutionStage::validating), std::nullopt);  // same key: nothing
    printer.report(progress(ExecutionStage::cleaning), std::nullopt);     // stage changed
    printer.report(progress(ExecutionStage::cleaning, "a.one", 0), "One");
    ExecutionProgress more = progress(ExecutionStage::cleaning, "a.one", 0);
    more.affected_item_count = 99;  // item updates within one rule print nothing more
    printer.report(more, "One");
    printer.report(progress(ExecutionStage::cleaning, "a.one", 1), "One");  // count changed
    printer.report(progress(ExecutionStage::cleaning, "a.two", 1), "Two");  // rule changed
    printer.report(progress(ExecutionStage::finalizing, std::nullopt, 2), std::nullopt);
    printer.clear_execution_progress_line();  // no terminal: nothing to erase

    // Two reports printed nothing: the repeated validating one and the change that only touched
    // the affected count.
    ASSERT_EQ(out.writes.size(), 7u);
    EXPECT_EQ(out.writes[0], "Preparing cleanup...\n");
    EXPECT_TRUE(out.writes[1].starts_with("Validating cleanup ")) << out.writes[1];
    EXPECT_TRUE(out.writes[2].starts_with("Cleaning \u00b7 cleanup item")) << out.writes[2];
    EXPECT_TRUE(out.writes[3].starts_with("Cleaning \u00b7 One")) << out.writes[3];
    EXPECT_NE(out.writes[4].find("1/4 rules complete"), std::string::npos);
    EXPECT_TRUE(out.writes[5].starts_with("Cleaning \u00b7 Two")) << out.writes[5];
    EXPECT_TRUE(out.writes[6].starts_with("Finalizing cleanup ")) << out.writes[6];
    // Every redirected line, the notice included, ends with a line feed.
    for (const auto& w : out.writes) EXPECT_EQ(w.back(), '\n');
}

TEST(ExecutionProgressPrinter, MachineFormatsCarryTheShortenedItemPath) {
    for (const OutputFormat format : {OutputFormat::Json, OutputFormat::Jsonl}) {
        Captured out;
        ExecutionProgressPrinter printer(options(format, false), out.writer());
        ExecutionProgress p = progress(ExecutionStage::cleaning, "a.one", 0);
        p.current_item_path = "\\\\?\\C:\\tmp\\a\x1b\rb";
        printer.report(p, "One");
        ASSERT_EQ(out.writes.size(), 1u);
        const std::string& line = out.writes[0];
        EXPECT_EQ(line.back(), '\n');
        // The only line feed is the last byte, so the carriage return in the path was escaped
        // inside the JSON string.
        EXPECT_EQ(line.find('\n'), line.size() - 1);
        EXPECT_NE(line.find("\"currentItemPath\":\"C:\\\\tmp\\\\a\\u001b\\rb\""), std::string::npos) << line;
        const auto parsed = nlohmann::json::parse(line);
        // The top level holds data, schemaVersion and type, and the data object has 15 fields.
        EXPECT_EQ(parsed.size(), 3u);
        EXPECT_EQ(parsed["type"], "progress");
        EXPECT_EQ(parsed["schemaVersion"], "1.0");
        EXPECT_EQ(parsed["data"].size(), 15u);
        EXPECT_EQ(parsed["data"]["stage"], "cleaning");
        // Keys come out sorted, so data leads the line.
        EXPECT_TRUE(line.starts_with("{\"data\":{"));
    }

    Captured full;
    ExecutionProgressPrinter printer(options(OutputFormat::Jsonl, false, true, true), full.writer());
    ExecutionProgress p = progress(ExecutionStage::cleaning, "a.one", 0);
    p.current_item_path = "\\\\?\\C:\\tmp\\a";
    printer.report(p, "One");
    EXPECT_EQ(nlohmann::json::parse(full.writes.at(0))["data"]["currentItemPath"], "\\\\?\\C:\\tmp\\a");
}

TEST(ExecutionProgressPrinter, DisabledPrintsNothingNoticesIncluded) {
    for (const OutputFormat format : {OutputFormat::Human, OutputFormat::Json, OutputFormat::Jsonl}) {
        Captured out;
        // The terminal flag is set only for the human format, matching what make_progress_options
        // gives; progress is disabled in every case.
        ExecutionProgressPrinter printer(options(format, format == OutputFormat::Human, false), out.writer());
        printer.write_terminal_progress_line(kCleanupNotice);
        printer.report(progress(ExecutionStage::cleaning, "a.one", 0), "One");
        printer.clear_execution_progress_line();
        // When progress is off, neither the notice nor the clear reaches the writer.
        EXPECT_TRUE(out.writes.empty());
    }
}

TEST(ExecutionProgressPrinter, LabelControlCharactersAreEscapedOnTheTerminal) {
    Captured out;
    ExecutionProgressPrinter printer(options(OutputFormat::Human, true), out.writer());
    printer.report(progress(ExecutionStage::cleaning, "a.one", 0), std::string("Bad\x1b[2JName"));
    ASSERT_EQ(out.writes.size(), 1u);
    // The search starts just past the reset prefix, so the prefix's own escape byte is allowed
    // while the one inside the label must have been escaped.
    EXPECT_EQ(out.writes[0].find('\x1b', std::string_view(kLineReset).size()), std::string::npos) << out.writes[0];
}

TEST(ProgressOptions, TerminalTestOnlyForHumanAndAfreshEachTime) {
    int asked = 0;
    const auto terminal = [&asked] {
        ++asked;
        return true;
    };
    // The machine formats report no terminal and never call the check.
    EXPECT_FALSE(make_progress_options(OutputFormat::Json, true, false, terminal).stderr_is_terminal);
    EXPECT_FALSE(make_progress_options(OutputFormat::Jsonl, true, false, terminal).stderr_is_terminal);
    EXPECT_EQ(asked, 0);
    // The second argument false leaves progress disabled and the third true keeps full paths, yet
    // the terminal is still asked for the human format.
    const ProgressOptions human = make_progress_options(OutputFormat::Human, false, true, terminal);
    EXPECT_TRUE(human.stderr_is_terminal);
    EXPECT_FALSE(human.enabled);
    EXPECT_TRUE(human.include_full_paths);
    make_progress_options(OutputFormat::Human, true, false, terminal);
    // A second human call asks again, so the answer is not cached between calls.
    EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace sorrelbay::cli
