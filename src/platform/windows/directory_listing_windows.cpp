#include <windows.h>

#include <string>

#include "base/unix_time.hpp"
#include "base/utf.hpp"
#include "platform/directory_listing.hpp"
#include "platform/path_metadata.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/unique_handles_windows.hpp"

namespace sorrelbay::platform {

namespace {

bool is_dot_name(const wchar_t* name) {
    return (name[0] == L'.' && name[1] == L'\0') || (name[0] == L'.' && name[1] == L'.' && name[2] == L'\0');
}

std::optional<UnixNanos> unix_nanos_of(const FILETIME& time) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    if (ticks < util::kWindowsTicksAtUnixEpoch) return std::nullopt;
    return static_cast<UnixNanos>(ticks - util::kWindowsTicksAtUnixEpoch) * 100u;
}

}  // namespace

Result<std::vector<DirectoryListingItem>, IoError> list_directory_entries(const std::filesystem::path& directory,
                                                                        std::uint64_t max_items) {
    if (contains_nul(directory)) {
        return Unexpected(path_contains_nul_error());
    }
    std::wstring pattern = directory.native();
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern.push_back(L'\\');
    pattern.push_back(L'*');

    WIN32_FIND_DATAW data{};
    const win::UniqueFindHandle find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH));
    if (find.get() == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // A file in the directory's place fails the search with varying codes, "path not found"
        // among them: report it as what it is, so it is never taken for a missing directory.
        const DWORD attributes = GetFileAttributesW(directory.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return Unexpected(IoError::from_os_code(ERROR_DIRECTORY));
        }
        return Unexpected(IoError::from_os_code(static_cast<std::int32_t>(code)));
    }

    std::vector<DirectoryListingItem> items;
    while (items.size() < max_items) {
        if (!is_dot_name(data.cFileName)) {
            DirectoryListingEntry entry;
            entry.path = directory / std::wstring(data.cFileName);
            // The search reports the entry's own attributes; a link is not followed.
            entry.attributes = static_cast<std::uint32_t>(data.dwFileAttributes);
            entry.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            entry.modified = unix_nanos_of(data.ftLastWriteTime);
            items.emplace_back(std::move(entry));
            if (items.size() >= max_items) break;
        }
        if (!FindNextFileW(find.get(), &data)) {
            const DWORD code = GetLastError();
            if (code != ERROR_NO_MORE_FILES) items.emplace_back(Unexpected(IoError::from_os_code(static_cast<std::int32_t>(code))));
            break;
        }
    }
    return items;
}

}  // namespace sorrelbay::platform
