#include <windows.h>

#include "core/util/utf.hpp"
#include "platform/command/worker_thread.hpp"

namespace sorrelbay::platform {

void set_current_thread_name(std::string_view name) {
    // Looked up at run time: the headers of this toolchain do not declare it.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return;
    const auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (!set) return;
    const auto wide = util::utf8_to_utf16_lossy(name);
    const std::wstring text(wide.begin(), wide.end());
    set(GetCurrentThread(), text.c_str());
}

}  // namespace sorrelbay::platform
