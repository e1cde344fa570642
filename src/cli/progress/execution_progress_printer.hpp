#pragma once

// The apply's progress receiver. On a non-terminal it prints a new human line only when the
// stage, the current rule or the completed rule count changes, so redirected output stays short.

#include <optional>
#include <string>
#include <tuple>

#include "cli/progress/progress_options.hpp"
#include "core/cleanup/apply/execution_progress_sink.hpp"

namespace sorrelbay::cli {

inline constexpr std::string_view kCleanupNotice = "Preparing cleanup...";

// The human line of a report, by its stage. The label names the current rule ("cleanup item"
// when absent); it is shown with control characters escaped.
std::string format_execution_progress_line(const core::cleanup::ExecutionProgress& report,
                                           const std::optional<std::string>& label);

// The compact JSON line: {"data":<serialized progress>,"schemaVersion":"1.0","type":"progress"};
// none when the progress cannot be serialized.
std::optional<std::string> execution_progress_json_line(const core::cleanup::ExecutionProgress& report);

class ExecutionProgressPrinter final : public core::cleanup::ExecutionProgressSink {
public:
    explicit ExecutionProgressPrinter(ProgressOptions options, ProgressWriter write = stderr_progress_writer());

    // print_execution_progress.
    void report(core::cleanup::ExecutionProgress progress, std::optional<std::string> label) override;

    // One human text: a rewritable line on a terminal, else the text and a line feed. Silent when
    // progress is off.
    void write_terminal_progress_line(std::string_view text);

    // Erases a live terminal line after the apply, whatever it returned.
    void clear_execution_progress_line() noexcept;

private:
    using LineKey = std::tuple<core::cleanup::ExecutionStage, std::optional<std::string>, std::uint64_t>;

    const ProgressOptions options_;
    const ProgressWriter write_;
    bool line_active_ = false;
    std::optional<LineKey> last_line_key_;
};

}  // namespace sorrelbay::cli
