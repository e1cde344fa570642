/*
 * Reads an entry's attributes, size, times and type on Windows, either from a path's attribute
 * data or from a handle opened on the entry itself, with a reparse point reported rather than
 * followed. Both path readers pass their facts to check_place_of_path, which under Wine may mark
 * as a link an entry whose attributes look plain. set_modified fills the modified time both as
 * Unix milliseconds and as seconds plus nanoseconds. Only facts_of_handle adds the identity, link
 * count and reparse tag, which the attribute data does not carry.
 */
#include "platform/windows/entry_facts_windows.hpp"

#include "base/unix_time.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/windows/entry_place.hpp"

namespace sorrelbay::platform {

namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;

void set_modified(EntryFacts& facts, const FILETIME& time) {
    const std::uint64_t ticks = win::file_time_ticks(time);
    facts.modified_unix_ms = util::unix_ms_from_windows_file_time(ticks);
    // Ticks are 100 ns units since 1601; shift to the Unix epoch with a floor division.
    const std::uint64_t epoch = util::kWindowsTicksAtUnixEpoch;
    const std::int64_t since_epoch = ticks >= epoch ? static_cast<std::int64_t>(ticks - epoch)
                                                    : -static_cast<std::int64_t>(epoch - ticks);
    // Floor division keeps the nanoseconds within 0..999999999. One tick before the epoch gives
    // since_epoch -1, so seconds 0 and rest -1 become seconds -1 and rest 9999999, which is
    // 999999900 ns.
    std::int64_t seconds = since_epoch / kTicksPerSecond;
    std::int64_t rest = since_epoch % kTicksPerSecond;
    if (rest < 0) {
        rest += kTicksPerSecond;
        --seconds;
    }
    facts.modified_seconds = seconds;
    facts.modified_nanoseconds = static_cast<std::uint32_t>(rest * 100);
}

}  // namespace

namespace win {

std::uint64_t file_time_ticks(const FILETIME& time) noexcept {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

EntryType entry_type_of(std::uint32_t attributes) noexcept {
    // The refused attributes are tested first, so a directory that is also a reparse point is
    // typed Link, not Directory.
    if ((attributes & kRefusedEntryAttributes) != 0) return EntryType::Link;
    if ((attributes & kAttributeDirectory) != 0) return EntryType::Directory;
    return EntryType::File;
}

Result<EntryFacts, IoError> facts_of_handle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return Unexpected(IoError::last_os_error());
    EntryFacts facts;
    facts.attributes = info.dwFileAttributes;
    // Only a reparse point has a tag to ask for; every other entry keeps the default tag.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
            return Unexpected(IoError::last_os_error());
        }
        facts.reparse_tag = tag.ReparseTag;
    }
    facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    facts.created_unix_ms = util::unix_ms_from_windows_file_time(file_time_ticks(info.ftCreationTime));
    facts.accessed_unix_ms = util::unix_ms_from_windows_file_time(file_time_ticks(info.ftLastAccessTime));
    set_modified(facts, info.ftLastWriteTime);
    facts.identity = EntryIdentity{info.dwVolumeSerialNumber,
                                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    // A reported count of 0 is stored as 1, so link_count is always at least 1.
    facts.link_count = info.nNumberOfLinks == 0 ? 1 : info.nNumberOfLinks;
    facts.type = entry_type_of(facts.attributes);
    return facts;
}

}  // namespace win

Result<EntryFacts, IoError> read_entry_facts(const std::filesystem::path& path) {
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    // The data of the entry itself: a reparse point is reported, not followed, and reading the
    // attributes recalls no cloud file.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return Unexpected(IoError::last_os_error());
    }
    EntryFacts facts;
    facts.attributes = static_cast<std::uint32_t>(data.dwFileAttributes);
    facts.type = win::entry_type_of(facts.attributes);
    facts.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    facts.created_unix_ms = util::unix_ms_from_windows_file_time(win::file_time_ticks(data.ftCreationTime));
    facts.accessed_unix_ms = util::unix_ms_from_windows_file_time(win::file_time_ticks(data.ftLastAccessTime));
    set_modified(facts, data.ftLastWriteTime);
    // A path read of the attributes marks a Wine link to a directory but not one to a file;
    // PathRead::attributes tells the check which case it is.
    if (auto placed = win::check_place_of_path(path, win::PathRead::attributes, facts); !placed) {
        return Unexpected(placed.error());
    }
    return facts;
}

Result<EntryFacts, IoError> read_opened_entry_facts(const std::filesystem::path& path) {
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    // Opened for its attributes only, the reparse point itself: nothing is followed or recalled.
    const NativeHandle file(reinterpret_cast<std::intptr_t>(
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    if (!file.valid()) return Unexpected(IoError::last_os_error());
    auto facts = win::facts_of_handle(reinterpret_cast<HANDLE>(file.get()));
    if (!facts) return facts;
    if (auto placed = win::check_place_of_path(path, win::PathRead::handle, *facts); !placed) {
        return Unexpected(placed.error());
    }
    return facts;
}

}  // namespace sorrelbay::platform
