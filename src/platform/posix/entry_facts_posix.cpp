#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "core/util/utf.hpp"
#include "platform/entry_facts.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::platform {

namespace {

std::optional<std::uint64_t> unix_ms(std::int64_t seconds, std::uint64_t nanoseconds) {
    if (seconds < 0) return std::nullopt;
    return static_cast<std::uint64_t>(seconds) * 1000u + nanoseconds / 1000000u;
}

void set_type(EntryFacts& facts, unsigned mode) {
    if (S_ISLNK(mode)) {
        facts.attributes |= kAttributeReparsePoint;
    } else if (S_ISDIR(mode)) {
        facts.attributes |= kAttributeDirectory;
    } else if (!S_ISREG(mode)) {
        facts.special = true;
    }
}

}  // namespace

Result<EntryFacts, IoError> read_entry_facts(const std::filesystem::path& path) {
    if (util::contains_nul(path.native())) {
        return Unexpected(IoError::from_kind(IoErrorKind::InvalidInput, "path contains a NUL character"));
    }
    EntryFacts facts;
    struct statx stx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_MNT_ID, &stx) == 0) {
        set_type(facts, stx.stx_mode);
        facts.device = static_cast<std::uint64_t>(makedev(stx.stx_dev_major, stx.stx_dev_minor));
        if ((stx.stx_mask & STATX_MNT_ID) != 0) facts.mount = stx.stx_mnt_id;
        facts.size = stx.stx_size;
        facts.modified_unix_ms = unix_ms(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
        return facts;
    }
    if (errno != ENOSYS) return Unexpected(IoError::last_os_error());
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Unexpected(IoError::last_os_error());
    set_type(facts, st.st_mode);
    facts.device = static_cast<std::uint64_t>(st.st_dev);
    facts.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0u;
    facts.modified_unix_ms = unix_ms(st.st_mtim.tv_sec, static_cast<std::uint64_t>(st.st_mtim.tv_nsec));
    return facts;
}

}  // namespace sorrelbay::platform
