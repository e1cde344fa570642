/*
 * Reads facts about the entry a path finally leads to, following links, through one statx call.
 * The facts are whether it is a directory, its size, and its modification and creation times in
 * nanoseconds.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "base/utf.hpp"
#include "platform/followed_path_facts.hpp"

namespace sorrelbay::platform {

namespace {

std::optional<UnixNanos> nanos_of(const struct statx_timestamp& time) {
    // Times before 1970 give no value; otherwise seconds times 10^9 plus the nanoseconds.
    if (time.tv_sec < 0) return std::nullopt;
    return static_cast<UnixNanos>(time.tv_sec) * 1000000000u + time.tv_nsec;
}

}  // namespace

Result<FollowedPathFacts, IoError> read_followed_path_facts(const std::filesystem::path& path) {
    if (contains_nul(path)) {
        return Unexpected(path_contains_nul_error());
    }
    struct statx stx {};
    // Flags of 0 follow a final link, so a link to a directory reports a directory and the
    // target's size.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &stx) != 0) {
        return Unexpected(IoError::last_os_error());
    }
    FollowedPathFacts facts;
    facts.directory = S_ISDIR(stx.stx_mode);
    facts.size = stx.stx_size;
    facts.modified = nanos_of(stx.stx_mtime);
    // Creation time stays unset when the file system does not report it.
    if ((stx.stx_mask & STATX_BTIME) != 0) facts.created = nanos_of(stx.stx_btime);
    return facts;
}

}  // namespace sorrelbay::platform
