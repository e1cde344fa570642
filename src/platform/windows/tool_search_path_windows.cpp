/*
 * Builds the tool search path from the process environment. PATH is split into directories, and
 * PATHEXT is split into lowercased extensions, with a fixed list used when PATHEXT is unset or
 * empty. Both variables go through the same splitter, so they share its rules for quotes and empty
 * items.
 */
#include <windows.h>

#include <string>

#include "platform/tool_lookup.hpp"

namespace sorrelbay::platform {

namespace {

// The variable as the system holds it; empty when it is not set.
std::wstring read_variable(const wchar_t* name) {
    // A query with a zero-length buffer returns the size the value needs, including its
    // terminating NUL, or zero when the variable is not set.
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) return {};
    std::wstring value(needed, L'\0');
    const DWORD written = GetEnvironmentVariableW(name, value.data(), needed);
    // If the variable grew between the two calls, the second call returns a size at least as large
    // as the buffer; that case yields empty rather than a cut-off value.
    if (written == 0 || written >= needed) return {};
    value.resize(written);
    return value;
}

template <typename Add>
void split_list(const std::wstring& value, Add&& add) {
    std::size_t start = 0;
    // Using `<=` lets a trailing empty item be looked at, so "a;" gives "a" and then "", which is
    // dropped; "a;;\"b\"" yields "a" and "b".
    while (start <= value.size()) {
        const auto end = value.find(L';', start);
        std::wstring item = value.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        // A quoted directory is allowed in PATH.
        if (item.size() >= 2 && item.front() == L'"' && item.back() == L'"') item = item.substr(1, item.size() - 2);
        if (!item.empty()) add(std::move(item));
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
}

}  // namespace

ToolSearchPath current_tool_search_path() {
    ToolSearchPath search_path;
    split_list(read_variable(L"PATH"), [&](std::wstring item) { search_path.directories.emplace_back(item); });
    std::wstring extensions = read_variable(L"PATHEXT");
    if (extensions.empty()) extensions = L".COM;.EXE;.BAT;.CMD";
    split_list(extensions, [&](std::wstring item) {
        std::string ascii;
        for (const wchar_t c : item) {
            // Returning from the lambda drops the whole extension, so nothing is pushed for it;
            // otherwise A to Z are folded, so ".EXE" becomes ".exe".
            if (c > 0x7f) return;  // no program extension is outside ASCII
            ascii.push_back(static_cast<char>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c));
        }
        search_path.extensions.push_back(std::move(ascii));
    });
    return search_path;
}

}  // namespace sorrelbay::platform
