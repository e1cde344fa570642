/*
 * Reads facts about what a path points at, with links followed: whether it is a directory, its
 * size, and its last-write and creation times. All of them come from one attribute-only handle.
 * The times are turned from the system's 100-nanosecond ticks into nanoseconds since the Unix
 * epoch.
 */
#include <windows.h>

#include "base/unix_time.hpp"
#include "base/utf.hpp"
#include "platform/followed_path_facts.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/unique_handles_windows.hpp"

namespace sorrelbay::platform {

namespace {

// Joins the two 32-bit halves into ticks of 100 ns since 1601. A time before the Unix epoch gives
// none rather than a negative value. For example, ticks equal to the epoch constant give 0, and
// one tick more gives 100.
std::optional<UnixNanos> nanos_of(const FILETIME& time) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    if (ticks < util::kWindowsTicksAtUnixEpoch) return std::nullopt;
    return static_cast<UnixNanos>(ticks - util::kWindowsTicksAtUnixEpoch) * 100u;
}

}  // namespace

Result<FollowedPathFacts, IoError> read_followed_path_facts(const std::filesystem::path& path) {
    // A NUL would cut the name short when handed to the system, so such a path is refused before
    // any open.
    if (contains_nul(path)) {
        return Unexpected(path_contains_nul_error());
    }
    // Attribute access only, backup semantics so a directory opens too; links are followed.
    const win::UniqueKernelHandle handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE) return Unexpected(IoError::last_os_error());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.get(), &info)) return Unexpected(IoError::last_os_error());
    FollowedPathFacts facts;
    facts.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // High and low halves are joined; for example, high 1 and low 16 give 4294967312.
    facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    facts.modified = nanos_of(info.ftLastWriteTime);
    facts.created = nanos_of(info.ftCreationTime);
    return facts;
}

}  // namespace sorrelbay::platform
