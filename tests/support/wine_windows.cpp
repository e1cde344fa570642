#include "support/wine.hpp"

#include <windows.h>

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

std::filesystem::path build_tree_path(std::string unix_text) {
    if (!unix_text.empty() && unix_text[0] == '/') {
        for (char& c : unix_text) c = c == '/' ? '\\' : c;
        unix_text = "Z:" + unix_text;
    }
    return std::filesystem::path(unix_text);
}

}  // namespace sorrelbay::test
