#include <windows.h>

#include "base/utf.hpp"
#include "platform/thread_name.hpp"

namespace sorrelbay::platform {

namespace {
using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
}

void name_current_thread(std::string_view name) noexcept {
    // SetThreadDescription exists from Windows 10 1607 on; look it up at run time.
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto set_description =
        kernel ? reinterpret_cast<SetThreadDescriptionFn>(
                     reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")))
               : nullptr;
    if (set_description == nullptr) return;
    try {
        const std::u16string wide = util::encode_wide_nul(name);
        set_description(GetCurrentThread(), reinterpret_cast<PCWSTR>(wide.c_str()));
    } catch (...) {
        // Naming is best effort; an allocation failure leaves the thread unnamed.
    }
}

}  // namespace sorrelbay::platform
