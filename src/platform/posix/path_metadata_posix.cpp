#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "core/util/utf.hpp"
#include "platform/path_metadata.hpp"
#include "platform/posix/mount_table_posix.hpp"

namespace sorrelbay::platform {

namespace {

IoError nul_error() { return IoError::from_kind(IoErrorKind::InvalidInput, "path contains a NUL character"); }

}  // namespace

Result<EntryLinkFacts, IoError> read_entry_link_facts(const std::filesystem::path& path) {
    if (util::contains_nul(path.native())) return Unexpected(nul_error());
    EntryLinkFacts facts;
    struct statx stx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MNT_ID, &stx) == 0) {
        if (S_ISLNK(stx.stx_mode)) facts.attributes |= kAttributeReparsePoint;
        if (S_ISDIR(stx.stx_mode)) facts.attributes |= kAttributeDirectory;
        facts.device = static_cast<std::uint64_t>(makedev(stx.stx_dev_major, stx.stx_dev_minor));
        if ((stx.stx_mask & STATX_MNT_ID) != 0) facts.mount = stx.stx_mnt_id;
        return facts;
    }
    if (errno != ENOSYS) return Unexpected(IoError::last_os_error());
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Unexpected(IoError::last_os_error());
    if (S_ISLNK(st.st_mode)) facts.attributes |= kAttributeReparsePoint;
    if (S_ISDIR(st.st_mode)) facts.attributes |= kAttributeDirectory;
    facts.device = static_cast<std::uint64_t>(st.st_dev);
    return facts;
}

Result<bool, IoError> check_whole_file_system_mount_point(const std::filesystem::path& path,
                                                          const EntryLinkFacts& facts) {
    if (!facts.device) return false;
    auto table = posix::read_mount_table();
    if (!table) return Unexpected(table.error());
    const auto device = static_cast<dev_t>(*facts.device);
    return is_whole_file_system_mount_point(*table, path.native(), facts.mount, major(device), minor(device));
}

Result<std::filesystem::path, IoError> canonicalize_path(const std::filesystem::path& path) {
    if (util::contains_nul(path.native())) return Unexpected(nul_error());
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return Unexpected(IoError::last_os_error());
    return std::filesystem::path(resolved.get());
}

Result<std::filesystem::path, IoError> current_directory() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return Unexpected(IoError::from_os_code(ec.value()));
    return cwd;
}

}  // namespace sorrelbay::platform
