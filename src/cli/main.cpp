// Process entry: logger, command line, then the command. Storage, interrupt handling and colour
// join the start-up sequence with the clean command.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_error.hpp"
#include "cli/command_line.hpp"
#include "cli/output/render_output.hpp"
#include "core/util/logger.hpp"
#include "platform/console.hpp"
#include "platform/standard_streams.hpp"

namespace {

using namespace sorrelbay;

// TEMPORARY: stands in for the clean command until it exists; remove together with its call.
cli::CliError clean_command_placeholder() {
    return cli::CliError{"the clean command is not available yet", cli::kExitFailure};
}

int run_cli_main(const std::vector<std::string>& args) {
    platform::use_binary_standard_streams();
    log::install(log::config_from_environment(platform::stderr_is_terminal()));
    const cli::Cli command_line = cli::parse_command_line_or_exit(args);

    const cli::CliError error = clean_command_placeholder();
    cli::render_cli_error(error.message, command_line.format, error.exit_code);
    return error.exit_code;
}

}  // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(sorrelbay::cli::argument_text_from_utf16(reinterpret_cast<const char16_t*>(argv[i])));
    }
    return run_cli_main(args);
}
#else
int main(int argc, char** argv) { return run_cli_main(std::vector<std::string>(argv, argv + argc)); }
#endif
