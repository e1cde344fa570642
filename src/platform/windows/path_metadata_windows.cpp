/*
 * Windows answers for path metadata: the mount-point check, canonical paths through the system's
 * final path name, and the current directory.
 */
#include <windows.h>

#include "platform/path_metadata.hpp"
#include "platform/windows/final_path.hpp"
#include "platform/windows/wide_text.hpp"

namespace sorrelbay::platform {

// Always false on Windows; neither argument is looked at.
Result<bool, IoError> check_whole_file_system_mount_point(const std::filesystem::path&, const EntryFacts&) {
    return false;
}

Result<std::filesystem::path, IoError> canonicalize_path(const std::filesystem::path& path) {
    auto final = win::final_path_name(win::path_units(path));
    if (!final) return Unexpected(final.error());
    return win::path_from_units(*final);
}

Result<std::filesystem::path, IoError> current_directory() {
    // With no buffer, the call answers the needed size with the NUL counted; 0 means failure and
    // skips the loop.
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    for (int attempt = 0; attempt < 4 && size != 0; ++attempt) {
        std::wstring buffer(size, L'\0');
        const DWORD n = GetCurrentDirectoryW(size, buffer.data());
        if (n == 0) break;
        // On success n excludes the NUL, so it is below size. A larger n is the new required size
        // after the directory changed, and the loop tries again, at most four times.
        if (n < size) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        size = n;
    }
    // Reached on a failing call or after four rounds that kept growing.
    return Unexpected(IoError::last_os_error());
}

}  // namespace sorrelbay::platform
