// A stand-in for rustup that the Rust toolchain cleaner tests start through the real runner. It
// keeps its state in files beside itself, found from its own path (the runner passes no test
// variables to an isolated child):
//   toolchains.txt   one toolchain a line, "name (flags) path" or "name path", printed by
//                    "toolchain list -v"; "toolchain uninstall NAME" removes NAME's line
//   overrides.txt    printed by "override list" ("no overrides" when missing)
//   keep-NAME        "toolchain uninstall NAME" exits 0 but leaves the line in place
//   calls.log        every call's arguments and the RUSTUP_HOME it saw are appended here

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

std::string own_directory(const char* argv0) {
    std::string self = argv0;
#if defined(_WIN32)
    char buffer[32768];
    const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    if (n > 0 && n < sizeof buffer) self.assign(buffer, n);
    const auto cut = self.find_last_of("\\/");
#else
    const auto cut = self.rfind('/');
#endif
    return cut == std::string::npos ? std::string(".") : self.substr(0, cut);
}

std::string read_all(const std::string& path, bool& found) {
    std::ifstream in(path, std::ios::binary);
    found = static_cast<bool>(in);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const std::string dir = own_directory(argv[0]);
    const auto file = [&](const std::string& name) { return dir + "/" + name; };
    std::vector<std::string> args(argv + 1, argv + argc);
    {
        std::ofstream log(file("calls.log"), std::ios::binary | std::ios::app);
        for (const auto& a : args) log << a << ' ';
        const char* home = std::getenv("RUSTUP_HOME");
        log << "| RUSTUP_HOME=" << (home ? home : "<unset>") << '\n';
    }
    bool found = false;
    if (args.size() == 3 && args[0] == "toolchain" && args[1] == "list" && args[2] == "-v") {
        const std::string text = read_all(file("toolchains.txt"), found);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    if (args.size() == 2 && args[0] == "override" && args[1] == "list") {
        const std::string text = read_all(file("overrides.txt"), found);
        if (!found) {
            std::puts("no overrides");
        } else {
            std::fwrite(text.data(), 1, text.size(), stdout);
        }
        return 0;
    }
    if (args.size() == 3 && args[0] == "toolchain" && args[1] == "uninstall") {
        const std::string& name = args[2];
        read_all(file("keep-" + name), found);
        if (found) return 0;
        std::istringstream lines(read_all(file("toolchains.txt"), found));
        std::string kept;
        std::string line;
        bool removed = false;
        while (std::getline(lines, line)) {
            if (line.rfind(name + " ", 0) == 0) {
                removed = true;
                continue;
            }
            kept += line + "\n";
        }
        if (!removed) {
            std::fprintf(stderr, "error: toolchain '%s' is not installed\n", name.c_str());
            return 1;
        }
        std::ofstream(file("toolchains.txt"), std::ios::binary | std::ios::trunc) << kept;
        return 0;
    }
    std::fprintf(stderr, "error: unexpected arguments\n");
    return 2;
}
