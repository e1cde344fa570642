/*
 * Turns apply progress reports into output. report shortens the current path unless full paths are
 * wanted. It then writes a compact JSON line for machine formats, a rewritable line on a terminal,
 * or a plain line for redirected human output when its key changes. line_active_ records that a
 * terminal line was drawn, which clear_execution_progress_line checks before erasing.
 */
#include "cli/progress/execution_progress_printer.hpp"

#include <nlohmann/json.hpp>

#include "cli/output/display_path_text.hpp"
#include "cli/output/human_quantities.hpp"
#include "cli/output/render_output.hpp"
#include "base/logger.hpp"

namespace sorrelbay::cli {

namespace {

// A middle dot between spaces separates the fields of each human line.
constexpr std::string_view kSeparator = " \u00b7 ";

std::string rules_of(std::uint64_t done, std::uint64_t total) {
    return std::to_string(done) + "/" + std::to_string(total);
}

}  // namespace

std::string format_execution_progress_line(const core::cleanup::ExecutionProgress& report,
                                           const std::optional<std::string>& label) {
    using core::cleanup::ExecutionStage;
    std::string line;
    switch (report.stage) {
        case ExecutionStage::validating:
            // This produces, for example, "Validating cleanup 3/10 rules · 42 items checked (1.5
            // MB)", with the elapsed time appended after the switch.
            line.append("Validating cleanup ").append(rules_of(report.validated_rule_count, report.total_rule_count));
            line.append(" rules").append(kSeparator).append(std::to_string(report.checked_item_count));
            line.append(" items checked (").append(format_progress_byte_size(report.checked_bytes)).append(")");
            break;
        case ExecutionStage::cleaning:
            line.append("Cleaning").append(kSeparator);
            // The label is escaped before printing; without a label, the words "cleanup item" are
            // printed.
            line.append(label ? log::escape_control(*label) : std::string("cleanup item")).append(kSeparator);
            line.append(rules_of(report.completed_rule_count, report.total_rule_count)).append(" rules complete");
            line.append(kSeparator).append(std::to_string(report.affected_item_count)).append(" items affected");
            line.append(kSeparator).append(format_progress_byte_size(report.released_bytes)).append(" removed");
            break;
        // The finalizing line has no label field; otherwise it matches the cleaning counts.
        case ExecutionStage::finalizing:
            line.append("Finalizing cleanup").append(kSeparator);
            line.append(rules_of(report.completed_rule_count, report.total_rule_count)).append(" rules complete");
            line.append(kSeparator).append(std::to_string(report.affected_item_count)).append(" items affected");
            line.append(kSeparator).append(format_progress_byte_size(report.released_bytes)).append(" removed");
            break;
    }
    // Every stage ends with the elapsed time, for example "· 75.3 s".
    line.append(kSeparator).append(format_elapsed_ms(report.elapsed_ms));
    return line;
}

std::optional<std::string> execution_progress_json_line(const core::cleanup::ExecutionProgress& report) {
    auto data = core::cleanup::serialize_execution_progress(report);
    // A report that cannot be serialized yields no line, and report then writes nothing for it.
    if (!data) return std::nullopt;
    nlohmann::json line = nlohmann::json::object();
    // Plain nlohmann::json sorts keys, so the text reads data, schemaVersion, type in that order.
    line["data"] = std::move(data).value();
    line["schemaVersion"] = kEnvelopeSchemaVersion;
    line["type"] = "progress";
    return dump_compact_json(line) + "\n";
}

ExecutionProgressPrinter::ExecutionProgressPrinter(ProgressOptions options, ProgressWriter write)
    : options_(options), write_(std::move(write)) {}

void ExecutionProgressPrinter::report(core::cleanup::ExecutionProgress progress, std::optional<std::string> label) {
    // When progress is disabled, nothing is written and last_line_key_ stays untouched.
    if (!options_.enabled) return;
    // Shortened before the format is looked at, so the JSON line carries the short path too.
    if (!options_.include_full_paths && progress.current_item_path) {
        progress.current_item_path = display_path_text(*progress.current_item_path);
    }

    // Machine formats write every report, with no deduplication by key.
    if (options_.format != OutputFormat::Human) {
        if (auto line = execution_progress_json_line(progress)) write_(*line);
        return;
    }
    if (options_.stderr_is_terminal) {
        write_terminal_progress_line(format_execution_progress_line(progress, label));
        return;
    }
    // The key holds only the stage, the current rule and the completed count. Item and byte
    // updates within one rule therefore print no new line.
    LineKey key{progress.stage, progress.current_rule_id, progress.completed_rule_count};
    if (last_line_key_ && *last_line_key_ == key) return;
    write_(format_execution_progress_line(progress, label) + "\n");
    // The key is stored only after the write returns. A throwing writer leaves it unchanged, so
    // the next report with the same key is tried again.
    last_line_key_ = std::move(key);
}

void ExecutionProgressPrinter::write_terminal_progress_line(std::string_view text) {
    if (!options_.enabled) return;
    std::string out;
    // The terminal case is checked again because this method is also called on its own, outside
    // report.
    if (options_.stderr_is_terminal) {
        // kLineReset precedes the text so each new report replaces the last one on the same line;
        // clear writes it alone.
        out.append(kLineReset).append(text);
        write_(out);
        line_active_ = true;
        return;
    }
    out.append(text).push_back('\n');
    write_(out);
}

void ExecutionProgressPrinter::clear_execution_progress_line() noexcept {
    // There is nothing to erase off a terminal or before any line was drawn. line_active_ is not
    // reset, so a second call writes the reset again.
    if (!options_.stderr_is_terminal || !line_active_) return;
    // Any exception from the writer is swallowed, keeping the noexcept promise.
    try {
        write_(kLineReset);
    } catch (...) {
        // Progress never fails the command.
    }
}

}  // namespace sorrelbay::cli
