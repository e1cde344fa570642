#include <windows.h>

#include "core/util/utf.hpp"
#include "platform/entry_facts.hpp"
#include "platform/windows/wide_text.hpp"

namespace sorrelbay::platform {

namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kUnixEpochIntervals = 116444736000000000ull;

std::optional<std::uint64_t> unix_ms(const FILETIME& time) {
    const std::uint64_t intervals =
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | static_cast<std::uint64_t>(time.dwLowDateTime);
    if (intervals < kUnixEpochIntervals) return std::nullopt;
    return (intervals - kUnixEpochIntervals) / 10000u;
}

}  // namespace

Result<EntryFacts, IoError> read_entry_facts(const std::filesystem::path& path) {
    if (util::contains_nul(win::path_units(path))) {
        return Unexpected(IoError::from_kind(IoErrorKind::InvalidInput, "path contains a NUL character"));
    }
    // The data of the entry itself: a reparse point is reported, not followed, and reading the
    // attributes recalls no cloud file.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return Unexpected(IoError::last_os_error());
    }
    EntryFacts facts;
    facts.attributes = static_cast<std::uint32_t>(data.dwFileAttributes);
    facts.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    facts.modified_unix_ms = unix_ms(data.ftLastWriteTime);
    return facts;
}

}  // namespace sorrelbay::platform
