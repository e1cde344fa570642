#include <windows.h>

#include "core/util/utf.hpp"
#include "platform/path_metadata.hpp"
#include "platform/windows/final_path.hpp"
#include "platform/windows/wide_text.hpp"

namespace sorrelbay::platform {

Result<EntryLinkFacts, IoError> read_entry_link_facts(const std::filesystem::path& path) {
    const std::u16string_view units = win::path_units(path);
    if (util::contains_nul(units)) {
        return Unexpected(IoError::from_kind(IoErrorKind::InvalidInput, "path contains a NUL character"));
    }
    // The attributes of the entry itself: a reparse point is reported, not followed.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Unexpected(IoError::last_os_error());
    return EntryLinkFacts{static_cast<std::uint32_t>(attributes), std::nullopt, std::nullopt};
}

Result<bool, IoError> check_whole_file_system_mount_point(const std::filesystem::path&, const EntryLinkFacts&) {
    return false;
}

Result<std::filesystem::path, IoError> canonicalize_path(const std::filesystem::path& path) {
    auto final = win::final_path_name(win::path_units(path));
    if (!final) return Unexpected(final.error());
    return win::path_from_units(*final);
}

Result<std::filesystem::path, IoError> current_directory() {
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    for (int attempt = 0; attempt < 4 && size != 0; ++attempt) {
        std::wstring buffer(size, L'\0');
        const DWORD n = GetCurrentDirectoryW(size, buffer.data());
        if (n == 0) break;
        if (n < size) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        size = n;
    }
    return Unexpected(IoError::last_os_error());
}

}  // namespace sorrelbay::platform
