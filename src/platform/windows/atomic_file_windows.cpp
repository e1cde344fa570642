/*
 * Deletes a file by path with DeleteFileW, refusing a path with an embedded NUL before any system
 * call and reporting other failures as the OS error.
 */
#include <windows.h>

#include "base/utf.hpp"
#include "platform/atomic_file.hpp"
#include "platform/durable_file.hpp"
#include "platform/path_metadata.hpp"
#include "platform/windows/wide_text.hpp"

namespace sorrelbay::platform {

Result<void, IoError> delete_file(const std::filesystem::path& path) {
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    if (!DeleteFileW(path.c_str())) return Unexpected(IoError::last_os_error());
    return {};
}

}  // namespace sorrelbay::platform
