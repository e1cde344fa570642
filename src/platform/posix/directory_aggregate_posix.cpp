/*
 * Measures a directory tree on POSIX with several walker threads. It totals the files' sizes,
 * modification times and link counts, grouped by the root's top-level subdirectories. run checks
 * and opens the root, then lists it once, so that each top-level subdirectory becomes an owner.
 * Those subdirectories go to a WalkerPool, whose threads call walk. Each walk keeps its own stack
 * of open directory frames and lists them with fstatat where the entry type requires it. Through
 * share_work, a walk gives its last pending subdirectory to an idle thread. Links and mount points
 * are never entered. In artifact mode a link is counted as a file, and the first name the
 * predicate accepts is recorded.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/logger.hpp"
#include "base/utf.hpp"
#include "base/io_error.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/aggregate_walkers.hpp"
#include "platform/directory_aggregate.hpp"
#include "platform/posix/directory_frames_posix.hpp"
#include "platform/saturating.hpp"

namespace sorrelbay::platform {

namespace {

using aggregate_walk::kRootOwner;
using aggregate_walk::WalkerState;

constexpr const char* kAggregateLogTarget = "sorrelbay_platform::posix::directory_aggregate";
// The strategy name passed to pool_.finish with the result.
constexpr const char* kStrategy = "posix-openat-fstatat-resident-files-v1";

std::optional<std::uint64_t> modified_ms(const struct stat& st) {
    // A time before the epoch gives no value. For example, tv_sec 3 and tv_nsec 2500000 give 3002
    // ms.
    if (st.st_mtim.tv_sec < 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u +
           static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000u;
}

// A negative size is read as 0.
std::uint64_t size_of(const struct stat& st) { return st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0u; }

// A regular file's hard links; anything else counts as one.
std::uint32_t links_of(const struct stat& st) {
    // For example, a regular file with 3 links gives 3, while a directory gives 1. Counts above 32
    // bits are clamped to 0xFFFFFFFF.
    if (!S_ISREG(st.st_mode) || st.st_nlink <= 1) return 1;
    return st.st_nlink > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(st.st_nlink);
}

std::string kind_text(int error) { return std::string(io_error_kind_name(io_error_kind_from_native_code(error))); }

// A subdirectory of the root, or one handed over by another thread: open, checked, with the
// entry its files belong to.
struct Subtree {
    posix::UniqueFd fd;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    // The owner entry this subtree's files are counted under; subtrees that are handed over keep
    // the owner of the frame child they came from.
    std::uint64_t owner = 0;
};

struct Walker : WalkerState {
    using WalkerState::WalkerState;
    // Each thread has its own listing buffer, so listings share no memory.
    posix::DirectoryBuffer scratch;
};

using Pool = aggregate_walk::WalkerPool<Walker, Subtree>;

class AggregateWalk : aggregate_walk::RootWalk<Walker, Subtree> {
public:
    using RootWalk::RootWalk;

    DirectoryAggregateResult run();

private:
    void count_file(Walker& w, std::uint64_t owner, const struct stat& st, const std::string& directory) {
        // The file's device and inode are passed as its identity, together with its link count.
        pool_.count_file(w, owner, size_of(st), modified_ms(st), directory, links_of(st),
                         EntryIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
    }
    // A symlink or a mount point: never entered; a file in artifact mode, skipped otherwise.
    void count_link(Walker& w, std::uint64_t owner, const struct stat* st, const std::string& directory) {
        // Without a status there is nothing to size, so the link is counted only as an entry and
        // marked skipped.
        if (mode_ == DirectoryAggregateMode::project_artifact && st) {
            count_file(w, owner, *st, directory);
        } else {
            pool_.count_entry(w, directory);
            Pool::skip(w);
        }
    }
    void skip_directory(Walker& w, int error) {
        Pool::skip(w);
        // Only Debug-level logging; the walk goes on with the next directory.
        SORRELBAY_LOG(log::Level::Debug, kAggregateLogTarget,
                      log::Event("directory_aggregate_directory_skipped")
                          .raw("platform", "linux")
                          .raw("error_kind", kind_text(error))
                          .raw("os_error", optional_os_code_text(error))
                          .text());
    }
    // Settles a subdirectory that was opened from its parent: true when it is open to be walked.
    bool accept(Walker& w, posix::OpenedDirectory& opened, std::uint64_t parent_owner, const std::string& parent_path) {
        switch (opened.outcome) {
            case posix::OpenDirectoryOutcome::vanished:
                return false;
            case posix::OpenDirectoryOutcome::link:
                // A nonzero st_mode shows that a status was read for the link.
                if (mode_ == DirectoryAggregateMode::project_artifact && opened.status.st_mode != 0) {
                    // Counted where the listing found it, like a link in that directory; the
                    // listing already counted it once as a directory.
                    Pool::uncount_entry(w);
                    count_file(w, parent_owner, opened.status, parent_path);
                } else {
                    Pool::skip(w);
                }
                return false;
            case posix::OpenDirectoryOutcome::failed:
                // A directory that cannot be opened is skipped and logged; it does not fail the
                // walk.
                skip_directory(w, opened.error);
                return false;
            case posix::OpenDirectoryOutcome::opened:
                break;
        }
        return true;
    }

    // Lists one open directory; 0 at its normal end, -1 when stopped, else the errno.
    int list(Walker& w, posix::DirectoryFrame& frame, const std::string& path, bool is_root);
    // Walks one subtree to its end with the thread's own stack.
    void walk(Walker& w, Subtree&& subtree);
    // Hands the last pending subdirectory of the top frame to a thread that has nothing to do, if
    // one waits.
    void share_work(Walker& w, posix::DirectoryFrameStack& stack, int parent_fd, const std::string& parent_path);

    dev_t root_device_ = 0;
};

int AggregateWalk::list(Walker& w, posix::DirectoryFrame& frame, const std::string& path, bool is_root) {
    const int fd = frame.fd.get();
    // The callback returning false stops the listing, and list then reports -1.
    return posix::list_directory_entries(fd, w.scratch, [&](const char* name, unsigned char type) {
        if (pool_.stopping(w)) return false;
        // What sits in a deletion staging directory is not the rule's: never measured.
        if (std::string_view(name).starts_with(kDeletionStagingNamePrefix)) return true;
        // flagged_ is set only once, to the first matching name found by any walk.
        if (mode_ == DirectoryAggregateMode::project_artifact && !flagged_ && predicate_ && predicate_(name)) {
            flagged_ = util::utf8_lossy(name);
        }
        struct stat st {};
        bool have_stat = false;
        // DT_DIR is trusted without a stat. An unknown type needs the stat to learn what it is, a
        // regular file needs it for its size, and a link needs it to be counted in artifact mode.
        if (type == DT_UNKNOWN || type == DT_REG || type == DT_LNK) {
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                // Gone since the listing: nothing to count. Anything else is an entry not measured.
                if (errno != ENOENT) {
                    pool_.count_entry(w, path);
                    Pool::skip(w);
                }
                return true;
            }
            have_stat = true;
            // Every type other than file, directory or link is mapped to DT_FIFO, so it falls to
            // the default case.
            type = S_ISREG(st.st_mode)   ? DT_REG
                   : S_ISDIR(st.st_mode) ? DT_DIR
                   : S_ISLNK(st.st_mode) ? DT_LNK
                                         : DT_FIFO;
        }
        switch (type) {
            case DT_REG:
                count_file(w, frame.tag, st, path);
                break;
            case DT_LNK:
                count_link(w, frame.tag, have_stat ? &st : nullptr, path);
                break;
            case DT_DIR: {
                pool_.count_entry(w, path);
                // At the root, each subdirectory becomes an owner of its own; deeper down,
                // children inherit the frame's owner.
                const std::uint64_t owner = is_root ? pool_.add_subdirectory(root_ / name) : frame.tag;
                // Subdirectories are kept by name and opened later, so a listing holds no
                // descriptor for them.
                frame.children.emplace_back(name, owner);
                break;
            }
            default:
                // Sockets, FIFOs and devices are never entered nor measured.
                pool_.count_entry(w, path);
                Pool::skip(w);
                break;
        }
        return true;
    });
}

void AggregateWalk::share_work(Walker& w, posix::DirectoryFrameStack& stack, int parent_fd,
                               const std::string& parent_path) {
    auto& top = stack.top();
    // The thread keeps one subdirectory for itself.
    if (top.children.size() - top.next_child < 2 || !pool_.wants_work()) return;
    auto [name, owner] = std::move(top.children.back());
    top.children.pop_back();
    // The subtree is handed over already opened and checked, so the receiving thread needs no path
    // resolution.
    auto opened = posix::open_directory_at(parent_fd, name.c_str(), root_device_);
    if (!accept(w, opened, top.tag, parent_path)) return;
    pool_.hand_over(Subtree{std::move(opened.fd), posix::join_path_text(parent_path, name), opened.status.st_dev,
                            opened.status.st_ino, owner});
}

void AggregateWalk::walk(Walker& w, Subtree&& subtree) {
    // Each thread takes its share of the descriptor budget; handed-over subtrees hold one each,
    // and at most one per waiting thread is ever handed over.
    posix::DirectoryFrameStack stack(posix::DirectoryFrameStack::kOpenDescriptorBudget / pool_.walkers());
    posix::WalkPath path(std::move(subtree.path));
    posix::DirectoryFrame first;
    first.fd = std::move(subtree.fd);
    first.path_length = path.size();
    first.device = subtree.device;
    first.inode = subtree.inode;
    first.tag = subtree.owner;
    const int first_listing = list(w, first, path.text(), false);
    // A listing that fails part way keeps the subdirectories it found, and they are still walked.
    if (first_listing != 0) {
        if (w.stopped) return;
        skip_directory(w, first_listing);
    }
    // A directory with no subdirectories needs no frame, and its descriptor closes here.
    if (first.children.empty()) return;
    stack.push(std::move(first));

    while (!stack.empty()) {
        auto& top = stack.top();
        if (top.next_child >= top.children.size()) {
            stack.pop();
            continue;
        }
        if (pool_.stopping(w)) return;
        int error = 0;
        // The parent's descriptor may be unavailable; error then receives the reason.
        const int parent_fd = stack.top_descriptor(error);
        auto& parent = stack.top();
        const std::uint64_t parent_owner = parent.tag;
        if (parent_fd < 0) {
            // The parent cannot be reached again: its remaining subdirectories go unmeasured.
            skip_directory(w, error);
            parent.next_child = parent.children.size();
            continue;
        }
        // The path is cut back to the parent, since the previous child's name may still be
        // appended.
        path.truncate(parent.path_length);
        share_work(w, stack, parent_fd, path.text());
        auto [name, owner] = std::move(parent.children[parent.next_child++]);
        auto opened_child = posix::open_directory_at(parent_fd, name.c_str(), root_device_);
        // After the last child is opened, the parent's descriptor is released, which keeps the
        // stack within its budget.
        if (parent.next_child >= parent.children.size()) stack.release_top_descriptor();
        if (!accept(w, opened_child, parent_owner, path.text())) continue;
        path.enter(name);
        auto frame = posix::child_frame(std::move(opened_child), std::move(name), path.size(), owner);
        const int listing = list(w, frame, path.text(), false);
        if (listing != 0) {
            if (w.stopped) return;
            skip_directory(w, listing);
        }
        if (!frame.children.empty()) stack.push(std::move(frame));
    }
}

DirectoryAggregateResult AggregateWalk::run() {
    // A cancellation already pending ends the run before any system call.
    if (cancellation_ && cancellation_()) return Unexpected(DirectoryAggregateError::cancelled());
    // A NUL would cut the path short at the system call and name another directory.
    if (root_.native().find('\0') != std::string::npos) {
        return Unexpected(DirectoryAggregateError::failed("validate directory aggregate root: InvalidInput"));
    }
    struct stat root_status {};
    // Stat, open and fstat are compared by device and inode, so a link or another directory
    // swapped in between is refused.
    if (::fstatat(AT_FDCWD, root_.c_str(), &root_status, AT_SYMLINK_NOFOLLOW) != 0) {
        return Unexpected(DirectoryAggregateError::failed("validate directory aggregate root: " + kind_text(errno)));
    }
    if (!S_ISDIR(root_status.st_mode)) {
        return Unexpected(DirectoryAggregateError::failed("directory aggregate root is not a physical directory"));
    }
    // O_NOFOLLOW makes a symbolic link at the root fail with ELOOP, which is reported below as not
    // a physical directory.
    const int root_fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (root_fd < 0) {
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR) {
            return Unexpected(DirectoryAggregateError::failed("directory aggregate root is not a physical directory"));
        }
        return Unexpected(DirectoryAggregateError::failed("enumerate directory aggregate root: " + kind_text(error)));
    }
    posix::DirectoryFrame root_frame;
    root_frame.fd = posix::UniqueFd(root_fd);
    struct stat opened {};
    if (::fstat(root_fd, &opened) != 0 || opened.st_dev != root_status.st_dev ||
        opened.st_ino != root_status.st_ino) {
        return Unexpected(DirectoryAggregateError::failed("directory aggregate root is not a physical directory"));
    }
    root_device_ = opened.st_dev;
    root_frame.tag = kRootOwner;

    Walker own(true);
    // Unlike a subdirectory, a root that cannot be listed fails the whole run.
    const int root_listing = list(own, root_frame, root_.native(), true);
    if (root_listing != 0) {
        if (own.stopped) return Unexpected(DirectoryAggregateError::cancelled());
        return Unexpected(
            DirectoryAggregateError::failed("enumerate directory aggregate root: " + kind_text(root_listing)));
    }
    // Used by the pool to open each top-level subdirectory from the root descriptor before it is
    // walked.
    const auto open_root_child = [this, root_fd](Walker& w, const std::string& name,
                                                 std::uint64_t owner) -> std::optional<Subtree> {
        auto child = posix::open_directory_at(root_fd, name.c_str(), root_device_);
        if (!accept(w, child, kRootOwner, root_.native())) return std::nullopt;
        return Subtree{std::move(child.fd), posix::join_path_text(root_.native(), name), child.status.st_dev,
                       child.status.st_ino, owner};
    };
    const auto walk_subtree = [this](Walker& w, Subtree&& subtree) { walk(w, std::move(subtree)); };
    // A run that returns false was cancelled.
    if (!pool_.run(own, root_frame.children, open_root_child, walk_subtree)) {
        return Unexpected(DirectoryAggregateError::cancelled());
    }
    // Cleanup mode never reports a flagged name.
    return pool_.finish(mode_ == DirectoryAggregateMode::cleanup ? std::nullopt : std::move(flagged_), kStrategy);
}

}  // namespace

DirectoryAggregateResult aggregate_directory_with_walkers(const std::filesystem::path& root,
                                                          DirectoryAggregateMode mode,
                                                          const util::CancellationCheck& cancellation,
                                                          const DirectoryAggregateProgress& progress,
                                                          const DirectoryAggregateNamePredicate& name_predicate,
                                                          std::size_t walkers) {
    return AggregateWalk(root, mode, cancellation, progress, name_predicate, walkers).run();
}

}  // namespace sorrelbay::platform
