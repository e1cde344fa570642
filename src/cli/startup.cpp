/*
 * Runs the process from raw arguments to an exit code. Standard streams and logging are set up
 * first, then the command line is parsed. After that, storage is resolved and configured, the
 * interrupt handler is installed, the clean command runs and its result is rendered. Every outside
 * effect after parsing goes through a StartupServices bundle, so run_parsed_command_line can be
 * driven with fakes. Each failure is rendered once, in the chosen format and through the same
 * writer, and ends the run with its exit code.
 */
#include "cli/startup.hpp"

#include "cli/color_choice.hpp"
#include "cli/commands/clean/clean_command.hpp"
#include "cli/interrupt/cancellation_handler.hpp"
#include "cli/output/render_output.hpp"
#include "base/logger.hpp"
#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "platform/standard_streams.hpp"

namespace sorrelbay::cli {

namespace {

// Renders the error through the services' writer and hands back the exit code, so callers can
// return it directly.
std::uint8_t report_error(const StartupServices& services, std::string_view message, OutputFormat format,
                          std::uint8_t exit_code) {
    render_cli_error(message, format, exit_code, services.write);
    return exit_code;
}

}  // namespace

// Wires each service to the real platform, core or command function; none of the lambdas capture
// anything.
StartupServices process_startup_services() {
    StartupServices services;
    services.resolve_application_data_directory = [](std::string_view identifier) {
        return platform::resolve_application_data_directory(identifier);
    };
    services.configure_storage_paths = [](core::StoragePaths paths) {
        return core::configure_storage_paths(std::move(paths));
    };
    services.install_cancellation_handler = [](const InterruptState& state) {
        return install_cancellation_handler(state);
    };
    services.environment_variable_present = [](std::string_view name) {
        return platform::environment_variable_present(name);
    };
    services.stdout_is_terminal = [] { return platform::stdout_is_terminal(); };
    services.run_clean_command = [](const CleanArgs& args, const CommandContext& context) {
        return run_clean_command(args, context);
    };
    services.write = [](OutputStream stream, std::string_view text) { write_to_stream(stream, text); };
    return services;
}

std::uint8_t run_parsed_command_line(const Cli& cli, const StartupServices& services) {
    const OutputFormat format = cli.format;

    // Application directory and storage paths: the message alone, never coloured, exit 3.
    auto bases = services.resolve_application_data_directory(kApplicationIdentifier);
    if (!bases) return report_error(services, bases.error().message, format, kExitFailure);
    // Storage paths are built from the data and cache bases and can fail on their own before any
    // configuration happens.
    auto paths = core::new_storage_paths(std::move(bases->data_base), std::move(bases->cache_base));
    if (!paths) return report_error(services, paths.error().message, format, kExitFailure);
    if (auto configured = services.configure_storage_paths(std::move(paths).value()); !configured) {
        return report_error(services, configured.error().message, format, kExitFailure);
    }

    // Interrupt handling: no command runs before the handler and its thread are in place.
    InterruptState interrupt;
    if (auto installed = services.install_cancellation_handler(interrupt); !installed) {
        return report_error(services, installed.error(), format, kExitFailure);
    }

    // Colour depends on the format, the colour choice, the presence of the variable named by
    // kNoColorVariable, and whether stdout is a terminal.
    CommandContext context{
        .interrupt = interrupt,
        .format = format,
        .use_color = resolve_use_color(format, cli.color, services.environment_variable_present(kNoColorVariable),
                                       services.stdout_is_terminal),
        .include_full_paths = cli.include_full_paths,
        .show_progress = !cli.no_progress,
    };

    CommandOutcome outcome = services.run_clean_command(std::get<CleanArgs>(cli.command), context);
    // A failed command carries its own exit code rather than kExitFailure.
    if (!outcome) return report_error(services, outcome.error().message, format, outcome.error().exit_code);

    // A failed write of the final report is not reported; the exit code stays the result's.
    auto rendered = render_command_result(std::move(*outcome), format, cli.include_full_paths, services.write);
    // Only a rendering error yields kExitFailure; otherwise the exit code comes from the rendered
    // result.
    if (!rendered) return report_error(services, rendered.error(), format, kExitFailure);
    return *rendered;
}

std::uint8_t run_cli_main(const std::vector<std::string>& args) {
    platform::use_binary_standard_streams();
    // Ignoring the broken-pipe signal lets writes to a closed pipe fail instead of ending the
    // process.
    platform::ignore_broken_pipe_signal();
    log::install(log::config_from_environment(platform::stderr_is_terminal()));
    const Cli cli = parse_command_line_or_exit(args);
    return run_parsed_command_line(cli, process_startup_services());
}

}  // namespace sorrelbay::cli
