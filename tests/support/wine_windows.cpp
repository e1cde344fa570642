/*
 * Gives Windows-build tests the unix side of Wine. Paths are converted through Wine's exported
 * kernel32 function, unix programs run through /bin/sh with a status file, and links are made with
 * ln. make_unix_symlink builds on make_unix_symlink_text, which uses wine_unix_path and
 * run_unix_program. Outside Wine the conversion yields nothing and these helpers return false.
 */
#include "support/wine.hpp"

#include <windows.h>

#include <atomic>
#include <fstream>

#include "platform/windows/unique_handles_windows.hpp"
#include "platform/windows/wine_host.hpp"

namespace sorrelbay::test {

bool running_under_wine() { return platform::win::runs_under_wine(); }

std::optional<std::string> wine_unix_path(const std::filesystem::path& path) {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return std::nullopt;
    using UnixName = char*(CDECL*)(const wchar_t*);
    // The function is looked up at run time because only Wine's kernel32 exports it. On Windows
    // proper the lookup fails and nullopt is returned.
    const auto convert = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    if (convert == nullptr) return std::nullopt;
    char* unix_name = convert(path.c_str());
    if (unix_name == nullptr) return std::nullopt;
    std::string text(unix_name);
    // The name is allocated on the process heap, so it is freed here after being copied.
    HeapFree(GetProcessHeap(), 0, unix_name);
    return text;
}

bool run_unix_program(const std::string& program, const std::vector<std::string>& arguments) {
    if (!running_under_wine()) return false;
    // Wine starts a unix program but gives no handle to wait on nor its exit code: a shell script
    // runs it and writes the code to a file, which is waited for.
    static std::atomic<unsigned> runs{0};
    // The process ID and a counter keep each run's folder distinct across processes and calls.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("unix-run-" + std::to_string(GetCurrentProcessId()) + "-" +
                                       std::to_string(runs.fetch_add(1)));
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    const auto unix_dir = wine_unix_path(dir);
    if (error || !unix_dir) return false;
    const auto quoted = [](const std::string& text) {
        std::string out = "'";
        // Each single quote becomes '\'' so an argument stays one shell word: it's becomes
        // 'it'\''s'.
        for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    std::string script = quoted(program);
    for (const std::string& argument : arguments) script += " " + quoted(argument);
    // The code is written to status.tmp and then renamed, so the waiting loop never reads a
    // half-written file.
    script += "\necho $? > " + quoted(*unix_dir + "/status.tmp") + " && mv " + quoted(*unix_dir + "/status.tmp") + " " +
              quoted(*unix_dir + "/status") + "\n";
    {
        std::ofstream out(dir / "run.sh", std::ios::binary);
        out << script;
        if (!out) return false;
    }
    // The shell is reached through drive Z:, the same mapping build_tree_path uses. The script
    // path is widened byte by byte.
    std::wstring command = L"Z:\\bin\\sh \"";
    const std::string script_path = *unix_dir + "/run.sh";
    command += std::wstring(script_path.begin(), script_path.end()) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    const platform::win::UniqueKernelHandle thread(process.hThread);
    const platform::win::UniqueKernelHandle child(process.hProcess);
    // Only a hang is caught here; the program itself takes no time.
    std::optional<int> code;
    // The loop polls every 10 ms for up to 120000 counted milliseconds. If no status appears, code
    // stays empty and the comparison below gives false.
    for (int waited_ms = 0; waited_ms < 120000 && !code; waited_ms += 10) {
        std::ifstream status(dir / "status");
        int value = 0;
        if (status >> value) {
            code = value;
        } else {
            Sleep(10);
        }
    }
    std::filesystem::remove_all(dir, error);
    return code == 0;
}

bool make_unix_symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
    const auto unix_target = wine_unix_path(target);
    return unix_target && make_unix_symlink_text(*unix_target, link);
}

bool make_unix_symlink_text(const std::string& target_text, const std::filesystem::path& link) {
    const auto unix_link_parent = wine_unix_path(link.parent_path());
    if (!unix_link_parent) return false;
    const std::string unix_link = *unix_link_parent + "/" + link.filename().string();
    // Success needs both a zero exit from ln and the link being visible from the Windows side.
    return run_unix_program("/usr/bin/ln", {"-s", target_text, unix_link}) &&
           GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::filesystem::path build_tree_path(std::string unix_text) {
    // Uses the same conversion as fake_tool_program: /x/y becomes Z:\x\y, and any other text is
    // kept as it is.
    if (!unix_text.empty() && unix_text[0] == '/') {
        for (char& c : unix_text) c = c == '/' ? '\\' : c;
        unix_text = "Z:" + unix_text;
    }
    return std::filesystem::path(unix_text);
}

}  // namespace sorrelbay::test
