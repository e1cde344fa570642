#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/logger.hpp"
#include "base/utf.hpp"
#include "base/io_error.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/directory_aggregate.hpp"
#include "platform/posix/directory_frames_posix.hpp"
#include "platform/saturating.hpp"

namespace sorrelbay::platform {

namespace {

constexpr const char* kLogTarget = "sorrelbay_platform::posix::directory_aggregate";
constexpr const char* kStrategy = "posix-openat-fstatat-resident-files-v1";
// Frames of the root's direct children carry their entry index; the root's own files use this.
constexpr std::uint64_t kRootOwner = std::numeric_limits<std::uint64_t>::max();
// How long the walk's own thread waits for helpers before it looks at cancellation and progress.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

std::optional<std::uint64_t> modified_ms(const struct stat& st) {
    if (st.st_mtim.tv_sec < 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u +
           static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000u;
}

std::string kind_text(int error) { return std::string(io_error_kind_name(io_error_kind_from_native_code(error))); }

// What one thread counted for one entry of the result, merged into it when the thread is done.
struct Tally {
    std::optional<std::uint64_t> newest_modified_ms;
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;

    void merge_into(DirectoryAggregateEntry& entry) const {
        entry.bytes = saturating_add(entry.bytes, bytes);
        entry.file_count = saturating_add(entry.file_count, files);
        if (newest_modified_ms &&
            (!entry.newest_modified_ms || *entry.newest_modified_ms < *newest_modified_ms)) {
            entry.newest_modified_ms = newest_modified_ms;
        }
    }
};

// A subdirectory of the root, or one handed over by another thread: open, checked, with the
// entry its files belong to.
struct Subtree {
    posix::UniqueFd fd;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t owner = 0;
};

// One walking thread's state. Only the walk's own thread (the caller's) calls the callbacks.
struct Walker {
    explicit Walker(bool on_callers_thread) : callers_thread(on_callers_thread) {}
    bool callers_thread;
    posix::DirectoryBuffer scratch;
    std::uint64_t owner = kRootOwner;
    Tally subtree;  // files of the subtree being walked (entry `owner`)
    Tally root;     // files that belong to the root's own entry
    std::uint64_t skipped = 0;
    std::uint64_t report_entries = 0, report_files = 0, report_bytes = 0;
    bool stopped = false;
};

// The threads that measure one root. The scan measures up to four roots at once, each on its own
// scan worker; a root with subdirectories fans them out over at most three helper threads more,
// so a scan never has more than sixteen walking threads, and a helper with nothing to take
// sleeps. Results do not depend on the split: every file lands in the entry of the root's
// subdirectory it lies under, and the counters are summed when the threads finish.
std::size_t walker_count(DirectoryAggregateMode mode) {
    // The artifact mode reports the first flagged name in walk order: one thread keeps the order.
    if (mode != DirectoryAggregateMode::cleanup) return 1;
    return std::clamp<std::size_t>(processor_count(), 1, 4);
}

class AggregateWalk {
public:
    AggregateWalk(const std::filesystem::path& root, DirectoryAggregateMode mode,
                  const util::CancellationCheck& cancellation, const DirectoryAggregateProgress& progress,
                  const DirectoryAggregateNamePredicate& predicate, std::size_t walkers)
        : root_(root),
          mode_(mode),
          cancellation_(cancellation),
          progress_(progress),
          predicate_(predicate),
          walkers_(walkers < 1 ? 1 : walkers) {
        root_entry_.path = root;
    }

    DirectoryAggregateResult run();

private:
    // On the caller's thread the caller's check decides; helpers follow the flag it raises.
    bool stopping(Walker& w) {
        if (w.stopped) return true;
        if (w.callers_thread ? (cancellation_ && cancellation_()) : stop_.load(std::memory_order_relaxed)) {
            w.stopped = true;
            if (w.callers_thread) raise_stop();
        }
        return w.stopped;
    }
    void raise_stop() {
        {
            const std::lock_guard lock(mutex_);
            stop_.store(true, std::memory_order_relaxed);
        }
        wake_.notify_all();
    }
    Tally& tally_of(Walker& w, std::uint64_t owner) { return owner == kRootOwner ? w.root : w.subtree; }

    void report_entry(Walker& w, const std::string& directory) {
        if (++w.report_entries >= kAggregateProgressEntryInterval) {
            hand_over_progress(w);
            if (w.callers_thread) report_progress(directory);
        }
    }
    void hand_over_progress(Walker& w) {
        const std::lock_guard lock(report_mutex_);
        pending_entries_.store(pending_entries_.load(std::memory_order_relaxed) + w.report_entries,
                               std::memory_order_relaxed);
        pending_files_ = saturating_add(pending_files_, w.report_files);
        pending_bytes_ = saturating_add(pending_bytes_, w.report_bytes);
        w.report_entries = w.report_files = w.report_bytes = 0;
    }
    // On the caller's thread: reports what the threads handed over once it reaches the interval.
    void report_progress(const std::string& directory) {
        if (pending_entries_.load(std::memory_order_relaxed) < kAggregateProgressEntryInterval) return;
        std::uint64_t files = 0, bytes = 0;
        {
            const std::lock_guard lock(report_mutex_);
            files = pending_files_;
            bytes = pending_bytes_;
            pending_entries_.store(0, std::memory_order_relaxed);
            pending_files_ = pending_bytes_ = 0;
        }
        if (progress_) progress_(std::filesystem::path(directory), files, bytes);
    }

    void count_file(Walker& w, std::uint64_t owner, const struct stat& st, const std::string& directory) {
        auto& tally = tally_of(w, owner);
        const auto size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0u;
        tally.bytes = saturating_add(tally.bytes, size);
        tally.files = saturating_add(tally.files, 1);
        if (const auto ms = modified_ms(st)) {
            if (!tally.newest_modified_ms || *tally.newest_modified_ms < *ms) tally.newest_modified_ms = ms;
        }
        w.report_files = saturating_add(w.report_files, 1);
        w.report_bytes = saturating_add(w.report_bytes, size);
        report_entry(w, directory);
    }
    // A symlink or a mount point: never entered; a file in artifact mode, skipped otherwise.
    void count_link(Walker& w, std::uint64_t owner, const struct stat* st, const std::string& directory) {
        if (mode_ == DirectoryAggregateMode::project_artifact && st) {
            count_file(w, owner, *st, directory);
        } else {
            report_entry(w, directory);
            w.skipped = saturating_add(w.skipped, 1);
        }
    }
    void skip_directory(Walker& w, int error) {
        w.skipped = saturating_add(w.skipped, 1);
        SORRELBAY_LOG(log::Level::Debug, kLogTarget,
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
                // The report counter already moved for this entry when it was listed as a directory.
                if (mode_ == DirectoryAggregateMode::project_artifact && opened.status.st_mode != 0) {
                    if (w.report_entries > 0) --w.report_entries;
                    // Counted where the listing found it, like a link in that directory.
                    count_file(w, parent_owner, opened.status, parent_path);
                } else {
                    w.skipped = saturating_add(w.skipped, 1);
                }
                return false;
            case posix::OpenDirectoryOutcome::failed:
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
    // Hands the last pending subdirectory of the top frame to a thread that has nothing to do.
    void share_work(Walker& w, posix::DirectoryFrameStack& stack, int parent_fd, const std::string& parent_path);
    // The next subtree for a thread, or nothing once every subtree is done or the walk stops.
    std::optional<Subtree> take(Walker& w);
    // Adds what the thread counted to the result; `subtree_done` also ends its subtree.
    void merge(Walker& w, bool subtree_done);
    void work(Walker& w);

    const std::filesystem::path& root_;
    DirectoryAggregateMode mode_;
    const util::CancellationCheck& cancellation_;
    const DirectoryAggregateProgress& progress_;
    const DirectoryAggregateNamePredicate& predicate_;
    const std::size_t walkers_;
    DirectoryAggregateEntry root_entry_;
    std::vector<DirectoryAggregateEntry> subdirectories_;
    std::optional<std::string> flagged_;
    dev_t root_device_ = 0;
    int root_fd_ = -1;
    std::uint64_t skipped_ = 0;

    // Shared by the threads of a walk, under mutex_ unless atomic.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::pair<std::string, std::uint64_t>>* root_children_ = nullptr;
    std::size_t next_root_child_ = 0;
    std::deque<Subtree> handed_over_;
    std::size_t busy_ = 0;
    std::atomic<std::size_t> waiting_{0};
    std::atomic<bool> stop_{false};
    bool done_ = false;

    std::mutex report_mutex_;
    std::atomic<std::uint64_t> pending_entries_{0};
    std::uint64_t pending_files_ = 0, pending_bytes_ = 0;
};

int AggregateWalk::list(Walker& w, posix::DirectoryFrame& frame, const std::string& path, bool is_root) {
    const int fd = frame.fd.get();
    return posix::list_directory_entries(fd, w.scratch, [&](const char* name, unsigned char type) {
        if (stopping(w)) return false;
        // What sits in a deletion staging directory is not the rule's: never measured.
        if (std::string_view(name).starts_with(kDeletionStagingNamePrefix)) return true;
        if (mode_ == DirectoryAggregateMode::project_artifact && !flagged_ && predicate_ && predicate_(name)) {
            flagged_ = util::utf8_lossy(name);
        }
        struct stat st {};
        bool have_stat = false;
        if (type == DT_UNKNOWN || type == DT_REG || type == DT_LNK) {
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                // Gone since the listing: nothing to count. Anything else is an entry not measured.
                if (errno != ENOENT) {
                    report_entry(w, path);
                    w.skipped = saturating_add(w.skipped, 1);
                }
                return true;
            }
            have_stat = true;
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
                report_entry(w, path);
                std::uint64_t owner = frame.tag;
                if (is_root) {
                    owner = subdirectories_.size();
                    DirectoryAggregateEntry entry;
                    entry.path = root_ / name;
                    subdirectories_.push_back(std::move(entry));
                }
                frame.children.emplace_back(name, owner);
                break;
            }
            default:
                // Sockets, FIFOs and devices are never entered nor measured.
                report_entry(w, path);
                w.skipped = saturating_add(w.skipped, 1);
                break;
        }
        return true;
    });
}

void AggregateWalk::share_work(Walker& w, posix::DirectoryFrameStack& stack, int parent_fd,
                               const std::string& parent_path) {
    auto& top = stack.top();
    // The thread keeps one subdirectory for itself.
    if (top.children.size() - top.next_child < 2) return;
    {
        // One open subtree per waiting thread at most: handed-over subtrees hold descriptors.
        const std::lock_guard lock(mutex_);
        if (handed_over_.size() >= waiting_.load(std::memory_order_relaxed)) return;
    }
    auto [name, owner] = std::move(top.children.back());
    top.children.pop_back();
    auto opened = posix::open_directory_at(parent_fd, name.c_str(), root_device_);
    if (!accept(w, opened, top.tag, parent_path)) return;
    Subtree subtree{std::move(opened.fd), posix::join_path_text(parent_path, name), opened.status.st_dev,
                    opened.status.st_ino, owner};
    {
        const std::lock_guard lock(mutex_);
        handed_over_.push_back(std::move(subtree));
    }
    wake_.notify_one();
}

void AggregateWalk::walk(Walker& w, Subtree&& subtree) {
    w.owner = subtree.owner;
    // Each thread takes its share of the descriptor budget; handed-over subtrees hold one each,
    // and at most one per waiting thread is ever handed over.
    posix::DirectoryFrameStack stack(posix::DirectoryFrameStack::kOpenDescriptorBudget / walkers_);
    posix::WalkPath path(std::move(subtree.path));
    posix::DirectoryFrame first;
    first.fd = std::move(subtree.fd);
    first.path_length = path.size();
    first.device = subtree.device;
    first.inode = subtree.inode;
    first.tag = subtree.owner;
    const int first_listing = list(w, first, path.text(), false);
    if (first_listing != 0) {
        if (w.stopped) return;
        skip_directory(w, first_listing);
    }
    if (first.children.empty()) return;
    stack.push(std::move(first));

    while (!stack.empty()) {
        auto& top = stack.top();
        if (top.next_child >= top.children.size()) {
            stack.pop();
            continue;
        }
        if (stopping(w)) return;
        int error = 0;
        const int parent_fd = stack.top_descriptor(error);
        auto& parent = stack.top();
        const std::uint64_t parent_owner = parent.tag;
        if (parent_fd < 0) {
            // The parent cannot be reached again: its remaining subdirectories go unmeasured.
            skip_directory(w, error);
            parent.next_child = parent.children.size();
            continue;
        }
        path.truncate(parent.path_length);
        if (walkers_ > 1 && waiting_.load(std::memory_order_relaxed) > 0) share_work(w, stack, parent_fd, path.text());
        auto [name, owner] = std::move(parent.children[parent.next_child++]);
        auto opened_child = posix::open_directory_at(parent_fd, name.c_str(), root_device_);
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

std::optional<Subtree> AggregateWalk::take(Walker& w) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_.load(std::memory_order_relaxed) || done_) return std::nullopt;
        if (!handed_over_.empty()) {
            Subtree next = std::move(handed_over_.front());
            handed_over_.pop_front();
            ++busy_;
            return next;
        }
        if (next_root_child_ < root_children_->size()) {
            auto& [name, owner] = (*root_children_)[next_root_child_++];
            ++busy_;
            lock.unlock();
            auto opened = posix::open_directory_at(root_fd_, name.c_str(), root_device_);
            if (accept(w, opened, kRootOwner, root_.native())) {
                return Subtree{std::move(opened.fd), posix::join_path_text(root_.native(), name),
                               opened.status.st_dev, opened.status.st_ino, owner};
            }
            lock.lock();
            --busy_;
            continue;
        }
        if (busy_ == 0) {
            done_ = true;
            wake_.notify_all();
            return std::nullopt;
        }
        waiting_.fetch_add(1, std::memory_order_relaxed);
        if (w.callers_thread) {
            wake_.wait_for(lock, kPollInterval);
            waiting_.fetch_sub(1, std::memory_order_relaxed);
            lock.unlock();
            if (stopping(w)) return std::nullopt;
            report_progress(root_.native());
            lock.lock();
        } else {
            wake_.wait(lock);
            waiting_.fetch_sub(1, std::memory_order_relaxed);
        }
    }
}

void AggregateWalk::merge(Walker& w, bool subtree_done) {
    {
        const std::lock_guard lock(mutex_);
        if (subtree_done && w.owner != kRootOwner) w.subtree.merge_into(subdirectories_[w.owner]);
        w.root.merge_into(root_entry_);
        skipped_ = saturating_add(skipped_, w.skipped);
        if (subtree_done) --busy_;
    }
    w.subtree = Tally{};
    w.root = Tally{};
    w.skipped = 0;
    // The last busy thread may leave the others waiting with nothing left to take.
    if (subtree_done) wake_.notify_all();
}

void AggregateWalk::work(Walker& w) {
    while (auto subtree = take(w)) {
        walk(w, std::move(*subtree));
        merge(w, true);
        if (w.stopped) break;
    }
    // Links and failures met while taking subdirectories of the root.
    merge(w, false);
    hand_over_progress(w);
}

DirectoryAggregateResult AggregateWalk::run() {
    if (cancellation_ && cancellation_()) return Unexpected(DirectoryAggregateError::cancelled());
    // A NUL would cut the path short at the system call and name another directory.
    if (root_.native().find('\0') != std::string::npos) {
        return Unexpected(DirectoryAggregateError::failed("validate directory aggregate root: InvalidInput"));
    }
    struct stat root_status {};
    if (::fstatat(AT_FDCWD, root_.c_str(), &root_status, AT_SYMLINK_NOFOLLOW) != 0) {
        return Unexpected(DirectoryAggregateError::failed("validate directory aggregate root: " + kind_text(errno)));
    }
    if (!S_ISDIR(root_status.st_mode)) {
        return Unexpected(DirectoryAggregateError::failed("directory aggregate root is not a physical directory"));
    }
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
    root_fd_ = root_fd;
    root_frame.tag = kRootOwner;

    Walker own(true);
    const int root_listing = list(own, root_frame, root_.native(), true);
    if (root_listing != 0) {
        if (own.stopped) return Unexpected(DirectoryAggregateError::cancelled());
        return Unexpected(
            DirectoryAggregateError::failed("enumerate directory aggregate root: " + kind_text(root_listing)));
    }
    root_children_ = &root_frame.children;
    {
        std::vector<std::jthread> helpers;
        const std::size_t wanted = root_frame.children.empty() ? 0 : walkers_ - 1;
        for (std::size_t i = 0; i < wanted; ++i) {
            try {
                helpers.emplace_back([this] {
                    Walker helper(false);
                    work(helper);
                });
            } catch (const std::system_error&) {
                break;  // Fewer threads: the walk only takes longer.
            }
        }
        work(own);
        if (own.stopped) raise_stop();
    }
    if (own.stopped || (cancellation_ && cancellation_())) return Unexpected(DirectoryAggregateError::cancelled());

    if (pending_entries_ != 0 || pending_files_ != 0 || pending_bytes_ != 0) {
        if (progress_) progress_(root_, pending_files_, pending_bytes_);
    }
    DirectoryAggregate aggregate;
    aggregate.flagged_name = mode_ == DirectoryAggregateMode::cleanup ? std::nullopt : std::move(flagged_);
    aggregate.strategy = kStrategy;
    aggregate.skipped_entry_count = skipped_;
    finish_directory_aggregate(aggregate, std::move(root_entry_), std::move(subdirectories_));
    return aggregate;
}

}  // namespace

DirectoryAggregateResult aggregate_directory(const std::filesystem::path& root, DirectoryAggregateMode mode,
                                             const util::CancellationCheck& cancellation,
                                             const DirectoryAggregateProgress& progress,
                                             const DirectoryAggregateNamePredicate& name_predicate) {
    return AggregateWalk(root, mode, cancellation, progress, name_predicate, walker_count(mode)).run();
}

DirectoryAggregateResult aggregate_directory_with_walkers(const std::filesystem::path& root,
                                                          DirectoryAggregateMode mode,
                                                          const util::CancellationCheck& cancellation,
                                                          const DirectoryAggregateProgress& progress,
                                                          const DirectoryAggregateNamePredicate& name_predicate,
                                                          std::size_t walkers) {
    return AggregateWalk(root, mode, cancellation, progress, name_predicate, walkers).run();
}

}  // namespace sorrelbay::platform
