#include <windows.h>

#include <vector>

#include "base/utf.hpp"
#include "platform/private_directory.hpp"

namespace sorrelbay::platform {

namespace {

bool is_existing_directory(const std::filesystem::path& p) {
    const DWORD attributes = GetFileAttributesW(p.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

Result<void, IoError> create_private_directories(const std::filesystem::path& dir) {
    const auto& native = dir.native();
    if (util::contains_nul(std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()))) {
        return Unexpected(path_contains_nul_error());
    }
    std::vector<std::filesystem::path> missing;
    std::filesystem::path current = dir.lexically_normal();
    if (!current.empty() && !current.has_filename()) current = current.parent_path();
    while (!current.empty() && !is_existing_directory(current)) {
        missing.push_back(current);
        const std::filesystem::path parent = current.parent_path();
        if (parent == current) break;
        current = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (CreateDirectoryW(it->c_str(), nullptr)) continue;
        const DWORD err = GetLastError();
        if (err == ERROR_ALREADY_EXISTS && is_existing_directory(*it)) continue;
        return Unexpected(IoError::from_os_code(static_cast<std::int32_t>(err)));
    }
    return {};
}

}  // namespace sorrelbay::platform
