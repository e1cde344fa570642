// Process entry. The front end proper (command line, storage, interrupt handling, `clean`) grows
// behind run_cli_main; until then the program answers its version.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/version.hpp"
#include "core/util/logger.hpp"
#include "platform/console.hpp"

#if defined(_WIN32)
#include "core/util/utf.hpp"
#endif

namespace {

int run_cli_main(const std::vector<std::string>& args) {
    using namespace sorrelbay;
    log::install(log::config_from_environment(platform::stderr_is_terminal()));
    if (args.size() == 2 && (args[1] == "--version" || args[1] == "-V")) {
        std::printf("%s\n", cli::version_line().c_str());
        return 0;
    }
    std::fprintf(stderr, "Usage: sorrelbay [OPTIONS] <COMMAND>\n\nFor more information, try '--help'.\n");
    return 2;
}

}  // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(sorrelbay::util::utf16_to_utf8_lossy(reinterpret_cast<const char16_t*>(argv[i])));
    }
    return run_cli_main(args);
}
#else
int main(int argc, char** argv) { return run_cli_main(std::vector<std::string>(argv, argv + argc)); }
#endif
