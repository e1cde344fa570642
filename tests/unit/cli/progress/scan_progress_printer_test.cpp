/*
 * Checks ScanProgressPrinter and show_scan_notice, which report scan progress through a
 * ProgressWriter. On a terminal, each report rewrites one line and the printer's destructor erases
 * it once something stands there. That includes a notice marked active through the constructor's
 * second argument. Redirected human output writes newline-ended lines, and JSON formats write one
 * compact progress object per report. Further tests cover disabled output, control-character
 * escaping, path truncation and reports from several threads.
 */
#include "cli/progress/scan_progress_printer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace sorrelbay::cli {
namespace {

using core::cleanup::ScanProgress;

struct Captured {
    // Guards writes, because the thread test calls the writer from several threads at once.
    std::mutex mutex;
    std::vector<std::string> writes;

    ProgressWriter writer() {
        return [this](std::string_view text) {
            const std::lock_guard lock(mutex);
            writes.emplace_back(text);
        };
    }
};

ProgressOptions options(OutputFormat format, bool terminal, bool enabled = true, bool full_paths = false) {
    return ProgressOptions{enabled, full_paths, terminal, format};
}

// 3565158 bytes gives the "3.4 MB" in human lines; the steps, operation id and elapsed time show
// up only in the JSON object.
ScanProgress sample(std::string path) {
    ScanProgress p;
    p.current_path = std::move(path);
    p.operation_id = 7;
    p.items_scanned = 1520;
    p.bytes_scanned = 3565158;
    p.completed_steps = 2;
    p.total_steps = 9;
    p.found_items = 12;
    p.found_bytes = 4096;
    p.elapsed_ms = 250;
    return p;
}

TEST(ScanProgressPrinter, TerminalLineIsRewrittenAndErasedAtTheEnd) {
    Captured out;
    {
        // The inner scope ends the printer's life before the checks, so its closing erase is
        // captured.
        ScanProgressPrinter printer(options(OutputFormat::Human, true), false, out.writer());
        printer.report(sample("/home/u/.cache/x"));
    }
    ASSERT_EQ(out.writes.size(), 2u);
    // Terminal lines leave out the found count, which only redirected lines carry.
    EXPECT_EQ(out.writes[0], "\r\x1b[2KScanning 1520 items (3.4 MB) \u00b7 /home/u/.cache/x");
    EXPECT_EQ(out.writes[1], "\r\x1b[2K");
}

TEST(ScanProgressPrinter, RedirectedLinesCarryTheFoundCount) {
    Captured out;
    {
        ScanProgressPrinter printer(options(OutputFormat::Human, false), false, out.writer());
        printer.report(sample("/a"));
        printer.report(sample("/a"));  // no suppression of repeats on the scan side
    }
    // Both identical reports are written; repeats are not suppressed on this side.
    ASSERT_EQ(out.writes.size(), 2u);
    EXPECT_EQ(out.writes[0], "Scanning 1520 items (3.4 MB), found 12 \u00b7 /a\n");
}

TEST(ScanProgressPrinter, NoticeLeavesTheLineForThePrinterToErase) {
    Captured out;
    const ProgressOptions terminal = options(OutputFormat::Human, true);
    {
        // On a terminal the notice stays on the line, and true hands the erase over to the
        // printer.
        const bool active = show_scan_notice(terminal, out.writer());
        EXPECT_TRUE(active);
        ScanProgressPrinter printer(terminal, active, out.writer());
    }
    ASSERT_EQ(out.writes.size(), 2u);
    EXPECT_EQ(out.writes[0], "\r\x1b[2KPreparing cleanup scan...");
    EXPECT_EQ(out.writes[1], "\r\x1b[2K");

    Captured redirected;
    EXPECT_FALSE(show_scan_notice(options(OutputFormat::Human, false), redirected.writer()));
    // Redirected, the notice is a finished line, so there is nothing to erase and false is
    // returned.
    EXPECT_EQ(redirected.writes, std::vector<std::string>{"Preparing cleanup scan...\n"});

    // Nothing on a terminal line means nothing to erase.
    Captured quiet;
    { ScanProgressPrinter printer(terminal, false, quiet.writer()); }
    EXPECT_TRUE(quiet.writes.empty());
}

TEST(ScanProgressPrinter, DisabledPrintsNothingInAnyFormat) {
    for (const OutputFormat format : {OutputFormat::Human, OutputFormat::Json, OutputFormat::Jsonl}) {
        Captured out;
        const ProgressOptions off = options(format, format == OutputFormat::Human, false);
        // Disabled output shows no notice and returns false.
        EXPECT_FALSE(show_scan_notice(off, out.writer()));
        {
            ScanProgressPrinter printer(off, false, out.writer());
            printer.report(sample("/a"));
        }
        EXPECT_TRUE(out.writes.empty());
    }
}

TEST(ScanProgressPrinter, MachineFormatsWriteOneJsonLinePerReport) {
    for (const OutputFormat format : {OutputFormat::Json, OutputFormat::Jsonl}) {
        Captured out;
        // Machine formats write no notice.
        EXPECT_FALSE(show_scan_notice(options(format, false), out.writer()));
        {
            ScanProgressPrinter printer(options(format, false), false, out.writer());
            printer.report(sample("\\\\?\\C:\\Users\\u\\x"));
        }
        ASSERT_EQ(out.writes.size(), 1u);
        EXPECT_EQ(out.writes[0],
                  "{\"data\":{\"bytesScanned\":3565158,\"completedSteps\":2,\"currentPath\":\"C:\\\\Users\\\\u\\\\x\","
                  "\"elapsedMs\":250,\"foundBytes\":4096,\"foundItems\":12,\"itemsScanned\":1520,\"operationId\":7,"
                  "\"totalSteps\":9},\"schemaVersion\":\"1.0\",\"type\":\"progress\"}\n");
    }
}

TEST(ScanProgressPrinter, ControlCharactersNeverReachTheTerminalRaw) {
    // Holds an escape sequence ended by a BEL byte, followed by a carriage return.
    const std::string path = "/tmp/evil\x1b]0;title\x07name\rtail";
    Captured terminal;
    {
        ScanProgressPrinter printer(options(OutputFormat::Human, true), false, terminal.writer());
        printer.report(sample(path));
    }
    ASSERT_EQ(terminal.writes.size(), 2u);
    // Drops the reset prefix so that its own escape byte is not counted.
    const std::string line = terminal.writes[0].substr(std::string_view(kLineReset).size());
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    EXPECT_EQ(line.find('\x07'), std::string::npos);
    EXPECT_NE(line.find("evil\\u{1b}]0;title\\u{07}name\\rtail"), std::string::npos) << line;

    Captured machine;
    {
        ScanProgressPrinter printer(options(OutputFormat::Jsonl, false), false, machine.writer());
        printer.report(sample(path));
    }
    ASSERT_EQ(machine.writes.size(), 1u);
    EXPECT_NE(machine.writes[0].find("\"currentPath\":\"/tmp/evil\\u001b]0;title\\u0007name\\rtail\""),
              std::string::npos)
        << machine.writes[0];
    EXPECT_EQ(nlohmann::json::parse(machine.writes[0])["data"]["currentPath"], path);
}

TEST(ScanProgressPrinter, LongPathsAreCutUnlessFullPathsAreAsked) {
    const std::string path = "/" + std::string(9000, 'p');
    Captured shortened;
    {
        ScanProgressPrinter printer(options(OutputFormat::Jsonl, false), false, shortened.writer());
        printer.report(sample(path));
    }
    const std::string cut = nlohmann::json::parse(shortened.writes.at(0))["data"]["currentPath"];
    // The cut keeps the first 8192 bytes and appends an ellipsis and "[truncated]".
    EXPECT_EQ(cut, path.substr(0, 8192) + "\u2026[truncated]");

    Captured full;
    {
        ScanProgressPrinter printer(options(OutputFormat::Jsonl, false, true, true), false, full.writer());
        printer.report(sample(path));
    }
    EXPECT_EQ(nlohmann::json::parse(full.writes.at(0))["data"]["currentPath"], path);
}

TEST(ScanProgressPrinter, ReportsFromSeveralThreadsStayWhole) {
    Captured out;
    {
        ScanProgressPrinter printer(options(OutputFormat::Human, true), false, out.writer());
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&printer] {
                for (int i = 0; i < 50; ++i) printer.report(sample("/p"));
            });
        for (auto& t : threads) t.join();
    }
    // Four threads times 50 reports give 200 writes, plus the one erase. The erase comes last
    // because the threads are joined before the printer is destroyed.
    ASSERT_EQ(out.writes.size(), 201u);
    EXPECT_EQ(out.writes.back(), "\r\x1b[2K");
}

}  // namespace
}  // namespace sorrelbay::cli
