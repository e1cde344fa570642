// A stand-in for an external tool (conda, docker) that the cleaner tests copy under the tool's
// name. Its behaviour comes from a script folder beside the copy, "<copy>.script": call n (from 0)
// writes "<n>.out" (else "default.out") to standard output, then "<n>.fill" bytes of filler, and
// exits with "<n>.code" (else "default.code", else 0), after sleeping "<n>.sleep" milliseconds.
// Every call appends its arguments as one line to "argv.log" and counts itself in "calls". With
// "<n>.export" (else "default.export") it also writes that file's content to the path that follows
// an "--output" argument, as winget's export does.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

fs::path own_path() {
#if defined(_WIN32)
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(n);
    return fs::path(buffer);
#else
    std::string buffer(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return fs::path(buffer);
#endif
}

std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<std::string> for_call(const fs::path& script, long call, const char* suffix) {
    if (auto text = read_text(script / (std::to_string(call) + suffix))) return text;
    return read_text(script / (std::string("default") + suffix));
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const fs::path self = own_path();
    fs::path script = self;
    script += ".script";

    const long call = std::atol(read_text(script / "calls").value_or("0").c_str());
    std::ofstream(script / "calls", std::ios::binary | std::ios::trunc) << (call + 1);
    {
        std::ofstream log(script / "argv.log", std::ios::binary | std::ios::app);
        for (int i = 1; i < argc; ++i) log << (i > 1 ? " " : "") << argv[i];
        log << "\n";
    }

    if (auto sleep = read_text(script / (std::to_string(call) + ".sleep"))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(sleep->c_str())));
    }
    // Copied by the file system: an export of several MiB must not make a slow build time out.
    fs::path exported = script / (std::to_string(call) + ".export");
    if (!fs::exists(exported)) exported = script / "default.export";
    if (fs::exists(exported)) {
        for (int i = 1; i + 1 < argc; ++i) {
            std::error_code ignored;
            if (std::string(argv[i]) == "--output") {
                fs::copy_file(exported, fs::path(argv[i + 1]), fs::copy_options::overwrite_existing, ignored);
            }
        }
    }
    const std::string out = for_call(script, call, ".out").value_or("");
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (auto fill = read_text(script / (std::to_string(call) + ".fill"))) {
        const std::string chunk(65536, 'a');
        for (long long left = std::atoll(fill->c_str()); left > 0; left -= static_cast<long long>(chunk.size())) {
            std::fwrite(chunk.data(), 1, left < 65536 ? static_cast<std::size_t>(left) : chunk.size(), stdout);
        }
    }
    std::fflush(stdout);
    return std::atoi(for_call(script, call, ".code").value_or("0").c_str());
}
