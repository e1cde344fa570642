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

bool make_unix_symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
    const auto unix_target = wine_unix_path(target);
    const auto unix_link_parent = wine_unix_path(link.parent_path());
    if (!unix_target || !unix_link_parent) return false;
    const std::string unix_link = *unix_link_parent + "/" + link.filename().string();
    // Wine starts a unix program named by its Windows path, its arguments split as a shell would.
    const auto quoted = [](const std::string& text) { return L"\"" + std::wstring(text.begin(), text.end()) + L"\""; };
    std::wstring command = L"Z:\\bin\\ln -s " + quoted(*unix_target) + L" " + quoted(unix_link);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return false;
    }
    const platform::win::UniqueKernelHandle thread(process.hThread);
    const platform::win::UniqueKernelHandle child(process.hProcess);
    // Wine gives no handle to wait on for a unix program, nor its exit code: the link itself tells,
    // once it is there (the wait only ends a hang).
    for (int waited_ms = 0; waited_ms < 30000; waited_ms += 10) {
        if (GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        Sleep(10);
    }
    return false;
}

std::filesystem::path build_tree_path(std::string unix_text) {
    if (!unix_text.empty() && unix_text[0] == '/') {
        for (char& c : unix_text) c = c == '/' ? '\\' : c;
        unix_text = "Z:" + unix_text;
    }
    return std::filesystem::path(unix_text);
}

}  // namespace sorrelbay::test
