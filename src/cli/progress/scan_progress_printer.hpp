#pragma once

// The scan's progress receiver: a JSON progress line per report in the machine formats; in human
// format a status line, rewritten in place on a terminal and printed line by line otherwise.

#include <mutex>
#include <string>

#include "cli/progress/progress_options.hpp"
#include "core/cleanup/scan/scan_progress.hpp"

namespace sorrelbay::cli {

inline constexpr std::string_view kScanNotice = "Preparing cleanup scan...";

// Shows "Preparing cleanup scan..." when enabled in human format; returns whether it now stands
// as a rewritable line (the printer created next starts with that state).
bool show_scan_notice(const ProgressOptions& options, const ProgressWriter& write);

// The compact JSON line of a scan report: {"data":{9 members},"schemaVersion":"1.0","type":"progress"}.
std::string scan_progress_json_line(const core::cleanup::ScanProgress& report);

class ScanProgressPrinter final : public core::cleanup::ScanProgressSink {
public:
    ScanProgressPrinter(ProgressOptions options, bool line_active, ProgressWriter write = stderr_progress_writer());
    // Erases a live terminal line (clear_progress_line): the scan is over whatever its outcome.
    ~ScanProgressPrinter() override;
    ScanProgressPrinter(const ScanProgressPrinter&) = delete;
    ScanProgressPrinter& operator=(const ScanProgressPrinter&) = delete;

    // Called from several scan threads.
    void report(core::cleanup::ScanProgress progress) override;

private:
    void clear_progress_line() noexcept;

    const ProgressOptions options_;
    const ProgressWriter write_;
    std::mutex mutex_;
    bool line_active_;
};

}  // namespace sorrelbay::cli
