/*
 * Reads an environment variable as a path, naming the variable in UTF-16 and growing the buffer
 * until the value fits or eight attempts have passed.
 */
#include <windows.h>

#include <string>

#include "core/util/utf.hpp"
#include "platform/environment_path.hpp"

namespace sorrelbay::platform {

std::optional<std::filesystem::path> read_environment_path(std::string_view name) {
    const std::u16string wide_name = util::encode_wide_nul(name);
    const auto* name_units = reinterpret_cast<LPCWSTR>(wide_name.c_str());
    // The value may change between the two calls; retry while it grows.
    std::wstring value(256, L'\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
        SetLastError(0);
        const DWORD n = GetEnvironmentVariableW(name_units, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            // An absent variable gives nullopt. A result of 0 with any other last error, such as
            // that of a present but empty value, gives an empty path.
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::filesystem::path();
        }
        if (n < value.size()) {
            value.resize(n);
            return std::filesystem::path(value);
        }
        // A buffer that is too small makes the call return the size needed including the NUL, so
        // resizing to n makes room for the next call.
        value.resize(n);
    }
    return std::nullopt;
}

}  // namespace sorrelbay::platform
