#include "platform/windows/wine_host.hpp"

#include <windows.h>

namespace sorrelbay::platform::win {

bool runs_under_wine() noexcept {
    // Wine's ntdll exports its version; no Windows ntdll does.
    static const bool wine = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

}  // namespace sorrelbay::platform::win
