#pragma once

// The process's start-up, dispatch and exit, in a fixed order: logger, command line, application
// directory, storage paths, interrupt handler, colour, the command, the report. A failure between
// the command line and the command ends the process with 3 and one error report in the chosen
// format; nothing after the failing step runs.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_context.hpp"
#include "cli/output/output_stream.hpp"
#include "core/shared/storage_paths.hpp"
#include "platform/known_folders.hpp"

namespace sorrelbay::cli {

// Shared with the desktop edition: the same storage, operation locks and history.
inline constexpr std::string_view kApplicationIdentifier = "app.sorrelbay.desktop";

// The outside world of start-up; the process uses the real one, tests put fakes in.
struct StartupServices {
    std::function<Result<platform::ApplicationDataDirectories, platform::PlatformError>(std::string_view)>
        resolve_application_data_directory;
    std::function<core::CoreResult<void>(core::StoragePaths)> configure_storage_paths;
    std::function<Result<void, std::string>(const InterruptState&)> install_cancellation_handler;
    std::function<bool(std::string_view)> environment_variable_present;
    std::function<bool()> stdout_is_terminal;
    std::function<CommandOutcome(const CleanArgs&, const CommandContext&)> run_clean_command;
    StreamWriter write;
};

StartupServices process_startup_services();

// From the application directory to the exit code, for a parsed command line.
std::uint8_t run_parsed_command_line(const Cli& cli, const StartupServices& services);

// The whole process. Help, version and usage errors end the process inside the parse.
std::uint8_t run_cli_main(const std::vector<std::string>& args);

}  // namespace sorrelbay::cli
