#include "support/wine.hpp"

#include <windows.h>

#include "platform/windows/unique_handles_windows.hpp"

namespace sorrelbay::test {

bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::optional<std::string> wine_unix_path(const std::filesystem::path& path) {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return std::nullopt;
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto convert = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    if (convert == nullptr) return std::nullopt;
    char* unix_name = convert(path.c_str());
    if (unix_name == nullptr) return std::nullopt;
    std::string text(unix_name);
    HeapFree(GetProcessHeap(), 0, unix_name);
    return text;
}

bool run_unix_program(const std::string& program, const std::vector<std::string>& arguments) {
    if (!running_under_wine()) return false;
    std::string line = build_tree_path(program).string();
    for (const std::string& argument : arguments) line += " \"" + argument + "\"";
    const int units = MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, nullptr, 0);
    std::wstring command(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, command.data(), units);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    const platform::win::UniqueKernelHandle thread(process.hThread);
    const platform::win::UniqueKernelHandle child(process.hProcess);
    DWORD code = 1;
    // Only a hang is caught here; the program itself takes no time.
    if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.hProcess, &code)) {
        code = 1;
    }
    return code == 0;
}

bool make_unix_symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
    const auto unix_target = wine_unix_path(target);
    const auto unix_link_parent = wine_unix_path(link.parent_path());
    if (!unix_target || !unix_link_parent) return false;
    const std::string unix_link = *unix_link_parent + "/" + link.filename().string();
    return run_unix_program("/usr/bin/ln", {"-s", *unix_target, unix_link}) &&
           GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::filesystem::path build_tree_path(std::string unix_text) {
    if (!unix_text.empty() && unix_text[0] == '/') {
        for (char& c : unix_text) c = c == '/' ? '\\' : c;
        unix_text = "Z:" + unix_text;
    }
    return std::filesystem::path(unix_text);
}

}  // namespace sorrelbay::test
