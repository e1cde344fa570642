#include <windows.h>

#include "base/utf.hpp"
#include "platform/environment.hpp"

namespace sorrelbay::platform {

// Asked of the system, not the C runtime's copy, which drops variables set to the empty text.
bool environment_variable_present(std::string_view name) {
    const std::u16string wide = util::encode_wide_nul(name);
    wchar_t probe[1];
    SetLastError(0);
    const DWORD length = GetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(wide.c_str()), probe, 1);
    // 0 with no error: present and empty; 0 with ERROR_ENVVAR_NOT_FOUND: absent.
    if (length == 0) return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    return true;
}

}  // namespace sorrelbay::platform
