// Process entry: hands the arguments to the start-up sequence and returns its exit code. Our own
// elevated helper is this executable too: its flag is checked first, before the command line is
// parsed, and then nothing but the helper runs.

#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/startup.hpp"
#include "platform/elevation/helper_mode.hpp"

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(sorrelbay::cli::argument_text_from_utf16(reinterpret_cast<const char16_t*>(argv[i])));
    }
    if (sorrelbay::platform::elevation::is_helper_mode_request(args)) {
        return sorrelbay::platform::elevation::run_helper_mode(args);
    }
    return sorrelbay::cli::run_cli_main(args);
}
#else
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    if (sorrelbay::platform::elevation::is_helper_mode_request(args)) {
        return sorrelbay::platform::elevation::run_helper_mode(args);
    }
    return sorrelbay::cli::run_cli_main(args);
}
#endif
