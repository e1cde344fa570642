/*
 * Implements the deletion file system on Linux with directory descriptors. Paths are resolved from
 * "/" one component at a time, each opened with O_PATH and O_NOFOLLOW. Later stat, rename, unlink
 * and listing calls all work relative to an open DirectoryHandle rather than a path. Each handle
 * records its device, inode and, when statx supplies one, its mount id. An entry whose device or
 * mount differs from its parent's counts as a mount point: it is reported as a link and is not
 * entered, except for a whole-file-system mount strictly above the given root. The *_at calls
 * accept only single-component names. One static instance serves the process.
 */
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

#include "base/unix_time.hpp"
#include "base/utf.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/posix/directory_frames_posix.hpp"
#include "platform/posix/entry_facts_posix.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::platform {

// On POSIX a NativeHandle holds a file descriptor stored as intptr_t.
void NativeHandleTraits::close(std::intptr_t value) noexcept { ::close(static_cast<int>(value)); }

namespace {

IoError invalid_name() { return IoError::from_kind(IoErrorKind::InvalidInput, "invalid entry name"); }
IoError other_mount_error() {
    return IoError::from_kind(IoErrorKind::CrossesDevices, "the entry lies on another file system or mount");
}

// A single component: no separator, not "." or "..", no NUL.
bool plain_name(const std::filesystem::path& name) {
    // For example, "a" passes, while "a/b", "", "." and ".." fail.
    const std::string& s = name.native();
    if (s.empty() || s == "." || s == "..") return false;
    return s.find('/') == std::string::npos && s.find('\0') == std::string::npos;
}

int fd_of(const DirectoryHandle& dir) { return static_cast<int>(dir.handle.get()); }

struct Stat {
    struct statx stx {};
};

Result<Stat, IoError> stat_entry(int dirfd, const char* name, int flags) {
    Stat st;
    // STATX_MNT_ID may not be filled by every kernel; mount_of checks stx_mask before using it.
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME | STATX_MNT_ID;
    // AT_NO_AUTOMOUNT keeps a stat of an automount point from triggering the mount.
    if (::statx(dirfd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &st.stx) != 0) {
        return Unexpected(IoError::last_os_error());
    }
    return st;
}

std::uint64_t device_of(const struct statx& stx) {
    // Rebuilds a dev_t from statx's major and minor numbers, in the same form as stat's st_dev.
    return static_cast<std::uint64_t>(makedev(stx.stx_dev_major, stx.stx_dev_minor));
}

std::optional<std::uint64_t> mount_of(const struct statx& stx) {
    // An absent mount id gives nullopt, and comparisons then fall back to the device alone.
    if ((stx.stx_mask & STATX_MNT_ID) == 0) return std::nullopt;
    return stx.stx_mnt_id;
}

// Another device or mount than the directory it was reached from: a mount point.
bool crosses_mount(const struct statx& stx, std::uint64_t parent_volume, std::optional<std::uint64_t> parent_mount) {
    if (device_of(stx) != parent_volume) return true;
    const auto mount = mount_of(stx);
    // Mount ids are compared only when both sides have one. Two bind mounts of the same device
    // differ here even though the device check passed.
    return mount && parent_mount && *mount != *parent_mount;
}

EntryFacts facts_of(const struct statx& stx, bool on_other_mount) {
    EntryFacts facts = posix::facts_from_statx(stx);
    // A real link keeps its own facts. A mount point is dressed as a link with the mount-point
    // reparse tag, so callers treat it as something not to descend into.
    if (on_other_mount && facts.type != EntryType::Link) {
        facts.type = EntryType::Link;
        facts.attributes |= kAttributeReparsePoint;
        facts.reparse_tag = kReparseTagMountPoint;
    }
    return facts;
}

Result<DirectoryHandle, IoError> handle_from_fd(int fd, std::filesystem::path path) {
    DirectoryHandle dir;
    dir.handle = NativeHandle(fd);
    // An empty name with AT_EMPTY_PATH stats the descriptor itself. dir already owns fd, so an
    // early return closes it.
    auto st = stat_entry(fd, "", AT_EMPTY_PATH);
    if (!st) return Unexpected(st.error());
    if (!S_ISDIR(st->stx.stx_mode)) return Unexpected(IoError::from_os_code(ENOTDIR));
    dir.path = std::move(path);
    dir.identity = EntryIdentity{device_of(st->stx), st->stx.stx_ino};
    dir.mount = mount_of(st->stx);
    return dir;
}

// Reads the kernel's records straight from the descriptor: no DIR stream, so no duplicate
// checks of the descriptor (fstat, fcntl) for every directory a walk lists.
class PosixLister final : public DirectoryLister {
public:
    explicit PosixLister(NativeHandle fd) : fd_(std::move(fd)) {}

    // Returns up to max names per call, refilling the buffer from the kernel as needed; once the
    // end is reached, later calls return an empty batch.
    Result<std::vector<std::filesystem::path>, IoError> next_batch(std::size_t max) override {
        std::vector<std::filesystem::path> names;
        while (names.size() < max) {
            if (at_ == filled_) {
                // done_ keeps a finished directory from being read again after the kernel reported
                // the end.
                if (done_) break;
                const long n = posix::read_directory_batch(static_cast<int>(fd_.get()),
                                                           reinterpret_cast<char*>(buffer_.get()), kBufferBytes);
                // A negative count carries the error number negated.
                if (n < 0) return Unexpected(IoError::from_os_code(static_cast<std::int32_t>(-n)));
                if (n == 0) {
                    done_ = true;
                    break;
                }
                at_ = 0;
                filled_ = static_cast<std::size_t>(n);
            }
            const auto* record =
                reinterpret_cast<const posix::DirentRecord*>(reinterpret_cast<const char*>(buffer_.get()) + at_);
            // Each record stores its own length, which is the offset to the next record in the
            // buffer.
            at_ += record->length;
            const std::string_view name(record->name);
            if (name == "." || name == "..") continue;
            names.emplace_back(std::string(name));
        }
        return names;
    }

private:
    // Left uninitialised: only what the system fills is touched, so a deep walk's many small
    // directories cost no resident memory beyond their records.
    static constexpr std::size_t kBufferBytes = 32768;
    NativeHandle fd_;
    // The buffer is held as uint64_t so the records start 8-byte aligned; 32768 bytes / 8 gives
    // 4096 elements.
    std::unique_ptr<std::uint64_t[]> buffer_ = std::make_unique_for_overwrite<std::uint64_t[]>(kBufferBytes / 8);
    std::size_t at_ = 0;
    std::size_t filled_ = 0;
    bool done_ = false;
};

class PosixDeletionFileSystem final : public DeletionFileSystem {
public:
    // Opens a directory by walking down from "/" without following links. The walk refuses to
    // cross onto another device or mount, except at a whole-file-system mount point strictly above
    // root.
    Result<DirectoryHandle, IoError> open_directory_path(const std::filesystem::path& path,
                                                         const std::filesystem::path& root) override {
        if (contains_nul(path) || contains_nul(root)) return Unexpected(path_contains_nul_error());
        std::filesystem::path cwd;
        // The working directory is read only when a relative path or root needs it.
        if (!path.is_absolute() || (!root.empty() && !root.is_absolute())) {
            std::error_code ec;
            cwd = std::filesystem::current_path(ec);
            if (ec) return Unexpected(IoError::from_os_code(ec.value()));
        }
        const std::filesystem::path absolute = path.is_absolute() ? path : cwd / path;
        // The directories strictly above the root, where a whole file system may be mounted.
        std::vector<std::filesystem::path> above_root;
        if (!root.empty()) {
            // For example, root "/mnt/data/proj" yields "/mnt/data", "/mnt" and "/".
            std::filesystem::path at = (root.is_absolute() ? root : cwd / root).lexically_normal();
            // A trailing separator leaves an empty filename, as in "/a/b/", whose parent_path is
            // "/a/b", so the loop starts from the root itself.
            if (!at.has_filename() && at.has_relative_path()) at = at.parent_path();
            while (at.has_relative_path()) {
                at = at.parent_path();
                above_root.push_back(at);
            }
        }
        const int root_fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root_fd < 0) return Unexpected(IoError::last_os_error());
        auto current = handle_from_fd(root_fd, {});
        if (!current) return Unexpected(current.error());
        std::filesystem::path reached = "/";
        for (const auto& component : absolute.relative_path()) {
            if (component.empty() || component == ".") continue;
            // ".." is refused rather than resolved, since every step must go down to a plain child
            // of the directory already open.
            if (component == "..") return Unexpected(invalid_name());
            auto next = open_plain_subdirectory(*current, component);
            if (!next) return Unexpected(next.error());
            reached /= component;
            // The same test as crosses_mount, here between two open directory handles.
            const bool crossed = next->identity.volume != current->identity.volume ||
                                 (next->mount && current->mount && *next->mount != *current->mount);
            if (crossed) {
                // Path "/mnt/data/proj/x" with root "/mnt/data/proj" may cross at "/mnt/data", but
                // not at "/mnt/data/proj" or below it.
                if (std::find(above_root.begin(), above_root.end(), reached) == above_root.end()) {
                    return Unexpected(other_mount_error());
                }
                EntryFacts facts;
                facts.attributes = kAttributeDirectory;
                facts.device = next->identity.volume;
                facts.mount = next->mount;
                auto whole = check_whole_file_system_mount_point(reached, facts);
                if (!whole) return Unexpected(whole.error());
                if (!*whole) return Unexpected(other_mount_error());
            }
            current = std::move(next);
        }
        // The handle keeps the path as the caller gave it, not the absolute form.
        current->path = path;
        return current;
    }

    Result<EntryFacts, IoError> stat_path(const std::filesystem::path& path) override {
        if (contains_nul(path)) return Unexpected(path_contains_nul_error());
        auto st = stat_entry(AT_FDCWD, path.c_str(), 0);
        if (!st) return Unexpected(st.error());
        bool other_mount = false;
        const std::filesystem::path parent = path.parent_path();
        // The parent_path of "/" is "/", so the root is never compared with itself.
        if (!parent.empty() && parent != path) {
            // The directory it is listed in; a different file system or mount makes it a mount point.
            auto pst = stat_entry(AT_FDCWD, parent.c_str(), 0);
            // If the parent cannot be stat'ed as a directory, the entry is not treated as a mount
            // point.
            if (pst && S_ISDIR(pst->stx.stx_mode)) {
                other_mount = crosses_mount(st->stx, device_of(pst->stx), mount_of(pst->stx));
            }
        }
        return facts_of(st->stx, other_mount);
    }

    // Checks the facts by path first, then opens, then compares identities, so a directory swapped
    // in between is refused.
    Result<DirectoryHandle, IoError> open_directory_no_follow(const std::filesystem::path& path) override {
        if (contains_nul(path)) return Unexpected(path_contains_nul_error());
        auto facts = stat_path(path);
        if (!facts) return Unexpected(facts.error());
        if (facts->type == EntryType::Link) {
            return Unexpected(IoError::from_kind(IoErrorKind::FilesystemLoop, "the directory is a link or mount point"));
        }
        if (facts->type != EntryType::Directory) return Unexpected(IoError::from_os_code(ENOTDIR));
        const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return Unexpected(IoError::last_os_error());
        auto dir = handle_from_fd(fd, path);
        if (!dir) return Unexpected(dir.error());
        // The directory checked is the directory opened.
        if (dir->identity != facts->identity) return Unexpected(other_mount_error());
        return dir;
    }

    Result<DirectoryHandle, IoError> open_subdirectory(const DirectoryHandle& dir,
                                                       const std::filesystem::path& name) override {
        auto sub = open_plain_subdirectory(dir, name);
        if (!sub) return Unexpected(sub.error());
        // Crossing onto another device or mount is refused here, unlike in open_directory_path.
        if (sub->identity.volume != dir.identity.volume || (sub->mount && dir.mount && *sub->mount != *dir.mount)) {
            return Unexpected(other_mount_error());
        }
        return sub;
    }

    Result<DirectoryHandle, IoError> open_parent_directory(const DirectoryHandle& dir) override {
        // The parent's path is not known from the descriptor alone, so the handle's path is left
        // empty.
        const int fd = ::openat(fd_of(dir), "..", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return Unexpected(IoError::last_os_error());
        return handle_from_fd(fd, {});
    }

    Result<EntryHandle, IoError> open_entry(const DirectoryHandle& dir, const std::filesystem::path& name) override {
        if (!plain_name(name)) return Unexpected(invalid_name());
        // Without O_DIRECTORY, any type opens; with O_PATH and O_NOFOLLOW, a symbolic link yields
        // a descriptor of the link itself.
        const int fd = ::openat(fd_of(dir), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return Unexpected(IoError::last_os_error());
        EntryHandle entry;
        entry.handle = NativeHandle(fd);
        // The parent's volume and mount are kept so read_handle_facts can tell a mount point
        // later.
        entry.parent_volume = dir.identity.volume;
        entry.parent_mount = dir.mount;
        return entry;
    }

    Result<EntryFacts, IoError> read_handle_facts(const EntryHandle& entry) override {
        auto st = stat_entry(static_cast<int>(entry.handle.get()), "", AT_EMPTY_PATH);
        if (!st) return Unexpected(st.error());
        const bool other_mount = crosses_mount(st->stx, entry.parent_volume, entry.parent_mount);
        return facts_of(st->stx, other_mount);
    }

    Result<EntryFacts, IoError> stat_at(const DirectoryHandle& dir, const std::filesystem::path& name) override {
        if (!plain_name(name)) return Unexpected(invalid_name());
        // Flags 0 here still do not follow links, because stat_entry always adds
        // AT_SYMLINK_NOFOLLOW.
        auto st = stat_entry(fd_of(dir), name.c_str(), 0);
        if (!st) return Unexpected(st.error());
        return facts_of(st->stx, crosses_mount(st->stx, dir.identity.volume, dir.mount));
    }

    Result<void, IoError> make_directory_at(const DirectoryHandle& dir, const std::filesystem::path& name) override {
        if (!plain_name(name)) return Unexpected(invalid_name());
        // Mode 0700, further narrowed by the process umask.
        if (::mkdirat(fd_of(dir), name.c_str(), 0700) != 0) return Unexpected(IoError::last_os_error());
        return {};
    }

    Result<void, IoError> rename_at(const DirectoryHandle& from_dir, const std::filesystem::path& from_name,
                                    const DirectoryHandle& to_dir, const std::filesystem::path& to_name,
                                    bool replace) override {
        if (!plain_name(from_name) || !plain_name(to_name)) return Unexpected(invalid_name());
        // Without replace the kernel refuses an existing destination; a file system that cannot
        // promise that (EINVAL) fails the move rather than risk replacing something.
        const unsigned flags = replace ? 0U : RENAME_NOREPLACE;
        if (::renameat2(fd_of(from_dir), from_name.c_str(), fd_of(to_dir), to_name.c_str(), flags) != 0) {
            return Unexpected(IoError::last_os_error());
        }
        return {};
    }

    Result<void, IoError> delete_file_at(const DirectoryHandle& dir, const std::filesystem::path& name) override {
        if (!plain_name(name)) return Unexpected(invalid_name());
        // Without AT_REMOVEDIR, unlinkat refuses a directory.
        if (::unlinkat(fd_of(dir), name.c_str(), 0) != 0) return Unexpected(IoError::last_os_error());
        return {};
    }

    Result<void, IoError> remove_directory_at(const DirectoryHandle& dir, const std::filesystem::path& name) override {
        if (!plain_name(name)) return Unexpected(invalid_name());
        // AT_REMOVEDIR removes only an empty directory.
        if (::unlinkat(fd_of(dir), name.c_str(), AT_REMOVEDIR) != 0) return Unexpected(IoError::last_os_error());
        return {};
    }

    Result<std::unique_ptr<DirectoryLister>, IoError> list_directory(const DirectoryHandle& dir) override {
        // An O_PATH descriptor cannot be read for entries, so "." is reopened read-only to give
        // the lister a descriptor it can read.
        const int fd = ::openat(fd_of(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return Unexpected(IoError::last_os_error());
        return std::unique_ptr<DirectoryLister>(std::make_unique<PosixLister>(NativeHandle(fd)));
    }

    Result<EntryFacts, IoError> read_entry_facts(const std::filesystem::path& path) override {
        return platform::read_entry_facts(path);
    }

    Result<DirectoryNames, IoError> list_directory_names(
        const std::filesystem::path& directory,
        std::uint64_t max_names = std::numeric_limits<std::uint64_t>::max()) override {
        return platform::list_directory_names(directory, max_names);
    }

private:
    // A subdirectory opened without following a link, wherever it is mounted.
    static Result<DirectoryHandle, IoError> open_plain_subdirectory(const DirectoryHandle& dir,
                                                                   const std::filesystem::path& name) {
        if (!plain_name(name)) return Unexpected(invalid_name());
        // A symbolic link opened with O_PATH | O_NOFOLLOW | O_DIRECTORY fails with ENOTDIR.
        const int fd = ::openat(fd_of(dir), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return Unexpected(IoError::last_os_error());
        // handle_from_fd checks again that the opened object is a directory and records its
        // identity; the path is left empty.
        return handle_from_fd(fd, {});
    }
};

}  // namespace

DeletionFileSystem& system_deletion_file_system() {
    static PosixDeletionFileSystem fs;
    return fs;
}

std::uint32_t current_process_id() noexcept { return static_cast<std::uint32_t>(::getpid()); }

std::uint32_t processor_count() noexcept {
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when the count is unknown, and 1 is used instead.
    return n == 0 ? 1U : n;
}

bool is_in_use_error(const IoError& error) noexcept {
    // Both busy kinds count as the entry being in use.
    return error.kind() == IoErrorKind::ResourceBusy || error.kind() == IoErrorKind::ExecutableFileBusy;
}

}  // namespace sorrelbay::platform
