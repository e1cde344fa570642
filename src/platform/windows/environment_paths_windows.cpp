/*
 * Reads an environment variable as a path. It first asks the system for the size the value needs,
 * then reads the value into a buffer of that size, retrying while the value grows.
 * account_home_directory has no source here and always gives nullopt.
 */
#include <windows.h>

#include <string>

#include "base/utf.hpp"
#include "platform/environment_paths.hpp"

namespace sorrelbay::platform {

std::optional<std::filesystem::path> read_environment_path(std::string_view name) {
    // Invalid UTF-8 in the name is replaced, not refused.
    const std::u16string wide_name = util::utf8_to_utf16_lossy(name);
    const std::wstring variable(wide_name.begin(), wide_name.end());
    SetLastError(ERROR_SUCCESS);
    DWORD needed = GetEnvironmentVariableW(variable.c_str(), nullptr, 0);
    if (needed == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::filesystem::path();
    }
    // The value may change between the two calls; retry a few times with the larger size.
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::wstring value(needed, L'\0');
        // A length below needed is the value without its NUL. A length of at least needed is the
        // new size needed, which the next attempt uses.
        const DWORD length = GetEnvironmentVariableW(variable.c_str(), value.data(), needed);
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::filesystem::path();
        }
        if (length < needed) {
            value.resize(length);
            return std::filesystem::path(std::move(value));
        }
        needed = length;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> account_home_directory() { return std::nullopt; }

}  // namespace sorrelbay::platform
