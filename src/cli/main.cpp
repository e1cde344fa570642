// Process entry: hands the arguments to the start-up sequence and returns its exit code.

#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/startup.hpp"

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(sorrelbay::cli::argument_text_from_utf16(reinterpret_cast<const char16_t*>(argv[i])));
    }
    return sorrelbay::cli::run_cli_main(args);
}
#else
int main(int argc, char** argv) { return sorrelbay::cli::run_cli_main(std::vector<std::string>(argv, argv + argc)); }
#endif
