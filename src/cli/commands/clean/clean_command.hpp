#pragma once

// `sorrelbay clean`: the scan, its report and, with --apply, the selection, confirmation and
// apply.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cli/command_context.hpp"
#include "cli/output/output_stream.hpp"
#include "core/cleanup/apply/cleanup_service.hpp"
#include "core/cleanup/scan/scan_progress.hpp"
#include "core/cleanup/contract/scan_result.hpp"
#include "core/shared/core_error.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::cli {

inline constexpr std::string_view kNonInteractiveApplyMessage =
    "non-interactive cleanup requires --yes; use --dry-run to verify without changes";

// What the command asks of the rest of the program; the process uses the real ones, tests put
// fakes in.
struct CleanCommandServices {
    // The read-only scan; it owns the progress receiver until it returns.
    std::function<core::CoreResult<core::cleanup::CleanupScanResult>(
        bool deep_project_discovery, std::unique_ptr<core::cleanup::ScanProgressSink> progress)>
        run_scan;
    // The apply or dry run. The check is the interrupt flag: an interrupt that came before the
    // operation was admitted cancels it before anything is deleted.
    std::function<core::CoreResult<core::cleanup::CleanupExecutionResult>(
        core::cleanup::CleanupExecutionRequest request, core::cleanup::ExecutionProgressSink& progress,
        const util::CancellationCheck& cancelled_before_admission)>
        execute;
    std::function<bool()> stdin_is_terminal;
    std::function<bool()> stderr_is_terminal;
    std::function<Result<std::string, platform::IoError>()> read_stdin_line;
    // The report before the prompt, the selected-items line and progress; failures are not reported.
    StreamWriter write;
    // The prompt: written and flushed, or the error that stopped it.
    std::function<Result<void, platform::IoError>(std::string_view)> write_prompt;
};

CleanCommandServices process_clean_command_services();

CommandOutcome run_clean_command(const CleanArgs& args, const CommandContext& context,
                                 const CleanCommandServices& services);

// With the process's services.
CommandOutcome run_clean_command(const CleanArgs& args, const CommandContext& context);

}  // namespace sorrelbay::cli
