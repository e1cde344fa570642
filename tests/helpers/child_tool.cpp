// A small program the runner tests start as a child: each mode stands for one way a tool can
// behave (sleep past its time-out, leave a grandchild behind, write too much, ignore its input).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/types.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

void sleep_ms(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void write_bytes(FILE* stream, long long count) {
    std::string chunk(4096, 'a');
    while (count > 0) {
        const auto n = static_cast<std::size_t>(count < 4096 ? count : 4096);
        std::fwrite(chunk.data(), 1, n, stream);
        count -= static_cast<long long>(n);
    }
    std::fflush(stream);
}

// Starts a copy of this program that sleeps, holding the same output streams, and records its id.
long start_grandchild(const char* self, long ms, bool escape = false) {
#if defined(_WIN32)
    (void)self;
    (void)escape;
    wchar_t path[32768];
    GetModuleFileNameW(nullptr, path, 32768);
    std::wstring line = L"\"" + std::wstring(path) + L"\" sleep " + std::to_wstring(ms);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(path, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return -1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<long>(pi.dwProcessId);
#else
    const pid_t pid = fork();
    if (pid == 0) {
        if (escape) setsid();
        execl(self, self, "sleep", std::to_string(ms).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return static_cast<long>(pid);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
#if defined(_WIN32)
    // Byte counts must match what was asked for: no line-ending translation.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    const std::string mode = argv[1];
    const auto arg = [&](int i) { return i < argc ? argv[i] : ""; };
    if (mode == "sleep") {
        sleep_ms(std::atol(arg(2)));
        return 0;
    }
    if (mode == "spawn-and-sleep") {
        const long pid = start_grandchild(argv[0], std::atol(arg(3)));
        std::ofstream(arg(2)) << pid;
        sleep_ms(std::atol(arg(3)));
        return 0;
    }
    if (mode == "escape-and-sleep") {
        // A grandchild in a session of its own, out of reach of the child's process group.
        const long pid = start_grandchild(argv[0], std::atol(arg(3)), true);
        std::ofstream(arg(2)) << pid;
        sleep_ms(std::atol(arg(3)));
        return 0;
    }
    if (mode == "stdout") {
        write_bytes(stdout, std::atoll(arg(2)));
        return std::atoi(arg(3));
    }
    if (mode == "stderr") {
        write_bytes(stderr, std::atoll(arg(2)));
        return std::atoi(arg(3));
    }
    if (mode == "flood") {
        for (;;) write_bytes(stdout, 1 << 20);
    }
    if (mode == "read-stdin") {
        // Reads its input to the end; with the null device as input that end comes at once.
        long long total = 0;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) total += static_cast<long long>(n);
        std::printf("%lld", total);
        return 0;
    }
    if (mode == "args") {
        for (int i = 2; i < argc; ++i) std::printf("[%s]\n", argv[i]);
        return 0;
    }
    if (mode == "env") {
#if defined(_WIN32)
        wchar_t* block = GetEnvironmentStringsW();
        for (wchar_t* p = block; *p; p += wcslen(p) + 1) std::printf("%ls\n", p);
        FreeEnvironmentStringsW(block);
        wchar_t cwd[32768];
        GetCurrentDirectoryW(32768, cwd);
        std::printf("cwd=%ls\n", cwd);
#else
        for (char** e = environ; *e; ++e) std::printf("%s\n", *e);
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) std::printf("cwd=%s\n", cwd);
#endif
        return 0;
    }
    if (mode == "exit") return std::atoi(arg(2));
    return 2;
}
