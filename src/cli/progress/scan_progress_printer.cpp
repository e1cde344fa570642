/*
 * Turns scan progress reports into standard-error text: one compact JSON line per report outside
 * human format, and a status line in human format. On a terminal each status line begins with the
 * line reset and has no newline, so the next report overwrites it. Elsewhere every report is its
 * own line and also counts found items. A live terminal line, whether the scan notice or a report,
 * is erased when the printer is destroyed.
 */
#include "cli/progress/scan_progress_printer.hpp"

#include <nlohmann/json.hpp>

#include "cli/output/display_path_text.hpp"
#include "cli/output/human_quantities.hpp"
#include "cli/output/render_output.hpp"
#include "base/logger.hpp"

namespace sorrelbay::cli {

bool show_scan_notice(const ProgressOptions& options, const ProgressWriter& write) {
    if (!options.enabled || options.format != OutputFormat::Human) return false;
    std::string text;
    // On a terminal the notice has no newline, so the first report overwrites it.
    if (options.stderr_is_terminal) {
        text.append(kLineReset);
        text.append(kScanNotice);
    } else {
        text.append(kScanNotice);
        text.push_back('\n');
    }
    write(text);
    // True only when a rewritable line now stands; the caller passes this as the next printer's
    // line_active.
    return options.stderr_is_terminal;
}

std::string scan_progress_json_line(const core::cleanup::ScanProgress& report) {
    nlohmann::json data = nlohmann::json::object();
    data["bytesScanned"] = report.bytes_scanned;
    data["completedSteps"] = report.completed_steps;
    data["currentPath"] = report.current_path;
    data["elapsedMs"] = report.elapsed_ms;
    data["foundBytes"] = report.found_bytes;
    data["foundItems"] = report.found_items;
    data["itemsScanned"] = report.items_scanned;
    data["operationId"] = report.operation_id;
    data["totalSteps"] = report.total_steps;
    nlohmann::json line = nlohmann::json::object();
    line["data"] = std::move(data);
    line["schemaVersion"] = kEnvelopeSchemaVersion;
    line["type"] = "progress";
    // Each JSON report ends with a newline, so the stream splits into one object per line.
    return dump_compact_json(line) + "\n";
}

ScanProgressPrinter::ScanProgressPrinter(ProgressOptions options, bool line_active, ProgressWriter write)
    : options_(options), write_(std::move(write)), line_active_(line_active) {}

ScanProgressPrinter::~ScanProgressPrinter() { clear_progress_line(); }

void ScanProgressPrinter::report(core::cleanup::ScanProgress progress) {
    if (!options_.enabled) return;
    // The path is shortened for display unless full paths were requested, and this happens in
    // every format, JSON included.
    if (!options_.include_full_paths) progress.current_path = display_path_text(progress.current_path);

    if (options_.format != OutputFormat::Human) {
        write_(scan_progress_json_line(progress));
        return;
    }
    // A file name may hold control characters; on the terminal they are shown escaped.
    const std::string path = log::escape_control(progress.current_path);
    std::string text;
    if (options_.stderr_is_terminal) {
        text.append(kLineReset);
        text.append("Scanning ").append(std::to_string(progress.items_scanned)).append(" items (");
        text.append(format_progress_byte_size(progress.bytes_scanned)).append(") \u00b7 ").append(path);
        write_(text);
        // The mutex guards only the flag, which is set after the write; keeping the text of
        // concurrent reports apart is left to the writer.
        const std::lock_guard lock(mutex_);
        line_active_ = true;
        return;
    }
    text.append("Scanning ").append(std::to_string(progress.items_scanned)).append(" items (");
    text.append(format_progress_byte_size(progress.bytes_scanned)).append("), found ");
    text.append(std::to_string(progress.found_items)).append(" \u00b7 ").append(path).push_back('\n');
    write_(text);
}

void ScanProgressPrinter::clear_progress_line() noexcept {
    bool active = false;
    {
        const std::lock_guard lock(mutex_);
        active = line_active_;
    }
    // Nothing is erased off a terminal, or when no rewritable line was ever written.
    if (!options_.stderr_is_terminal || !active) return;
    try {
        write_(kLineReset);
    } catch (...) {
        // Progress never fails the command.
    }
}

}  // namespace sorrelbay::cli
