// The clean command's real services: the scan driver, the cleanup service and the console.

#include <mutex>

#include "cli/commands/clean/clean_command.hpp"
#include "core/cleanup/scan/scan_driver.hpp"
#include "base/logger.hpp"
#include "platform/console.hpp"

namespace sorrelbay::cli {

// Each service forwards to the core scan, the cleanup service or the platform console;
// run_clean_command without services builds a fresh set for every call.
CleanCommandServices process_clean_command_services() {
    CleanCommandServices services;
    services.run_scan = [](bool deep_project_discovery, std::unique_ptr<core::cleanup::ScanProgressSink> progress) {
        // Only the deep-discovery flag and the progress sink come from the command; the other scan
        // arguments are fixed here.
        return core::cleanup::run_cleanup_scan({}, deep_project_discovery, {}, true, {}, std::move(progress));
    };
    services.execute = [](core::cleanup::CleanupExecutionRequest request, core::cleanup::ExecutionProgressSink& progress,
                          const util::CancellationCheck& cancelled_before_admission) {
        return core::cleanup::execute_cleanup(std::move(request), progress, cancelled_before_admission);
    };
    services.stdin_is_terminal = [] { return platform::stdin_is_terminal(); };
    services.stderr_is_terminal = [] { return platform::stderr_is_terminal(); };
    services.read_stdin_line = [] { return platform::read_stdin_line(); };
    services.write = [](OutputStream stream, std::string_view text) { write_to_stream(stream, text); };
    // The prompt is written under the logger's stderr mutex, so log lines written by other threads
    // cannot split the prompt text.
    services.write_prompt = [](std::string_view text) {
        const std::lock_guard<std::mutex> lock(log::stderr_mutex());
        return platform::write_stderr_flushed(text);
    };
    return services;
}

// Thin entry point that binds the command to the process's real services.
CommandOutcome run_clean_command(const CleanArgs& args, const CommandContext& context) {
    return run_clean_command(args, context, process_clean_command_services());
}

}  // namespace sorrelbay::cli
