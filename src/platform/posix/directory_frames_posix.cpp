/*
 * Walks directories by descriptor rather than by path text. open_directory_at opens one entry
 * relative to its parent's descriptor without following a link and sorts the result into opened,
 * link, vanished or failed; child_frame turns an opened directory into a frame that remembers its
 * device and inode. DirectoryFrameStack holds those frames and, past its budget, closes shallow
 * descriptors, which top_descriptor reopens name by name from the nearest open ancestor.
 * read_directory_batch supplies raw directory records, and join_path_text and WalkPath build the
 * path text beside the stack.
 */
#include "platform/posix/directory_frames_posix.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

namespace sorrelbay::platform::posix {

namespace {

// The mount an open descriptor lies on, when the kernel says.
std::optional<std::uint64_t> mount_id_of(int fd) {
    struct statx stx {};
    // The query runs on the descriptor itself through AT_EMPTY_PATH; a kernel that answers without
    // STATX_MNT_ID in the mask yields no mount, the same as a failed call.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) != 0 || (stx.stx_mask & STATX_MNT_ID) == 0) {
        return std::nullopt;
    }
    return stx.stx_mnt_id;
}

}  // namespace

OpenedDirectory open_directory_at(int parent_fd, const char* name, dev_t required_device) {
    OpenedDirectory result;
    const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        result.error = errno;
        // O_NOFOLLOW turns a symlink into ELOOP and O_DIRECTORY turns a non-directory into
        // ENOTDIR, so both mean the entry is no directory to enter.
        if (result.error == ELOOP || result.error == ENOTDIR) {
            result.outcome = OpenDirectoryOutcome::link;
            // The entry changed under us; its own metadata is what a link is counted by.
            ::fstatat(parent_fd, name, &result.status, AT_SYMLINK_NOFOLLOW);
        } else if (result.error == ENOENT) {
            result.outcome = OpenDirectoryOutcome::vanished;
        } else {
            result.outcome = OpenDirectoryOutcome::failed;
        }
        return result;
    }
    result.fd = UniqueFd(fd);
    if (::fstat(fd, &result.status) != 0) {
        result.error = errno;
        result.outcome = OpenDirectoryOutcome::failed;
        result.fd.reset();
        return result;
    }
    // A bind mount of the same file system keeps the device: only the mount tells it apart.
    const auto mount = mount_id_of(fd);
    // The parent is asked only when the child's mount is known; when either mount is unknown, only
    // the device test decides.
    const auto parent_mount = mount ? mount_id_of(parent_fd) : std::nullopt;
    // Example: a bind mount whose st_dev equals required_device but whose mount id is 41, under a
    // parent on mount 27, is reported as link, and status still holds its metadata.
    if (result.status.st_dev != required_device || (parent_mount && *mount != *parent_mount)) {
        result.outcome = OpenDirectoryOutcome::link;
        result.fd.reset();
        return result;
    }
    result.outcome = OpenDirectoryOutcome::opened;
    return result;
}

DirectoryFrame child_frame(OpenedDirectory&& opened, std::string name, std::size_t path_length, std::uint64_t tag) {
    DirectoryFrame frame;
    frame.fd = std::move(opened.fd);
    frame.name = std::move(name);
    frame.path_length = path_length;
    frame.device = opened.status.st_dev;
    frame.inode = opened.status.st_ino;
    frame.tag = tag;
    return frame;
}

void DirectoryFrameStack::pop() noexcept {
    if (frames_.back().fd.valid()) --open_count_;
    frames_.pop_back();
    // Keeps shallowest_open_ at least 1, so the root is never closed, and no higher than the new
    // top. Example: with five frames and shallowest_open_ 4, a pop leaves four frames and sets it
    // to 3.
    if (shallowest_open_ >= frames_.size()) shallowest_open_ = frames_.size() > 1 ? frames_.size() - 1 : 1;
}

void DirectoryFrameStack::release_top_descriptor() noexcept {
    // The root cannot be reopened by name: its descriptor stays for the whole walk.
    if (frames_.size() <= 1) return;
    auto& frame = frames_.back();
    if (frame.fd.valid()) {
        frame.fd.reset();
        --open_count_;
    }
}

void DirectoryFrameStack::push(DirectoryFrame&& frame) {
    if (frame.fd.valid()) ++open_count_;
    frames_.push_back(std::move(frame));
    // The root frame (index 0) and the top frame always keep their descriptors.
    while (open_count_ > budget_ && shallowest_open_ + 1 < frames_.size()) {
        auto& victim = frames_[shallowest_open_];
        if (victim.fd.valid()) {
            victim.fd.reset();
            --open_count_;
        }
        ++shallowest_open_;
    }
}

int DirectoryFrameStack::top_descriptor(int& error) {
    const std::size_t index = frames_.size() - 1;
    if (frames_[index].fd.valid()) return frames_[index].fd.get();
    std::size_t base = index;
    while (base > 0 && !frames_[base].fd.valid()) --base;
    UniqueFd current;
    int parent = frames_[base].fd.get();
    // Only the top frame keeps its reopened descriptor; the levels between base and the top are
    // opened just to reach it.
    for (std::size_t i = base + 1; i <= index; ++i) {
        const int fd = ::openat(parent, frames_[i].name.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            error = errno;
            return -1;
        }
        UniqueFd next(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            error = errno;
            return -1;
        }
        // Each level is checked, not only the top, so a renamed or replaced ancestor fails the
        // call instead of leading it into another tree.
        if (st.st_dev != frames_[i].device || st.st_ino != frames_[i].inode) {
            // Something else now sits where the listed directory was.
            error = ESTALE;
            return -1;
        }
        current = std::move(next);
        parent = current.get();
    }
    frames_[index].fd = std::move(current);
    ++open_count_;
    if (shallowest_open_ > index) shallowest_open_ = index;
    return frames_[index].fd.get();
}

long read_directory_batch(int fd, char* buffer, std::size_t size) noexcept {
    for (;;) {
        // Fills buffer with whole records and returns their byte count; an interrupted call is
        // retried, and any other failure comes back as a negative errno.
        const long n = ::syscall(SYS_getdents64, fd, buffer, size);
        if (n >= 0) return n;
        if (errno != EINTR) return -errno;
    }
}

std::string join_path_text(std::string_view parent, std::string_view name) {
    std::string out;
    out.reserve(parent.size() + 1 + name.size());
    out.append(parent);
    // A separator is added unless the parent already ends in one: "a" and "b" give "a/b", "/" and
    // "b" give "/b", and an empty parent gives "/b".
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

std::size_t WalkPath::enter(std::string_view name) {
    const std::size_t before = text_.size();
    // Example: text "/data" entering "x" returns 5 and leaves "/data/x", and truncate(5) restores
    // it.
    if (text_.empty() || text_.back() != '/') text_.push_back('/');
    text_.append(name);
    return before;
}

}  // namespace sorrelbay::platform::posix
