#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "base/utf.hpp"
#include "platform/private_directory.hpp"

namespace sorrelbay::platform {

namespace {

bool is_existing_directory(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Result<void, IoError> create_private_directories(const std::filesystem::path& dir) {
    if (contains_nul(dir)) {
        return Unexpected(path_contains_nul_error());
    }
    // Collect the missing directories from the deepest up, then create them top-down.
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
        if (::mkdir(it->c_str(), 0700) == 0) continue;
        const int err = errno;
        if (err == EEXIST && is_existing_directory(*it)) continue;
        return Unexpected(IoError::from_os_code(err));
    }
    return {};
}

}  // namespace sorrelbay::platform
