#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "core/util/logger.hpp"
#include "core/util/utf.hpp"
#include "platform/contracts/io_error.hpp"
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

std::optional<std::uint64_t> modified_ms(const struct stat& st) {
    if (st.st_mtim.tv_sec < 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u +
           static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000u;
}

std::string kind_text(int error) { return std::string(io_error_kind_name(io_error_kind_from_native_code(error))); }

class AggregateWalk {
public:
    AggregateWalk(const std::filesystem::path& root, DirectoryAggregateMode mode,
                  const util::CancellationCheck& cancellation, const DirectoryAggregateProgress& progress,
                  const DirectoryAggregateNamePredicate& predicate)
        : root_(root), mode_(mode), cancellation_(cancellation), progress_(progress), predicate_(predicate) {
        root_entry_.path = root;
    }

    DirectoryAggregateResult run();

private:
    bool cancelled() const { return cancellation_ && cancellation_(); }
    DirectoryAggregateEntry& owner_entry(std::uint64_t owner) {
        return owner == kRootOwner ? root_entry_ : subdirectories_[owner];
    }
    void report_entry(const std::string& directory) {
        ++report_entries_;
        if (report_entries_ >= kAggregateProgressEntryInterval) flush_progress(directory);
    }
    void flush_progress(const std::string& directory) {
        if (progress_) progress_(std::filesystem::path(directory), report_files_, report_bytes_);
        report_entries_ = report_files_ = report_bytes_ = 0;
    }
    void count_file(std::uint64_t owner, const struct stat& st, const std::string& directory) {
        auto& entry = owner_entry(owner);
        const auto size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0u;
        entry.bytes = saturating_add(entry.bytes, size);
        entry.file_count = saturating_add(entry.file_count, 1);
        if (const auto ms = modified_ms(st)) {
            if (!entry.newest_modified_ms || *entry.newest_modified_ms < *ms) entry.newest_modified_ms = ms;
        }
        report_files_ = saturating_add(report_files_, 1);
        report_bytes_ = saturating_add(report_bytes_, size);
        report_entry(directory);
    }
    // A symlink or a mount point: never entered; a file in artifact mode, skipped otherwise.
    void count_link(std::uint64_t owner, const struct stat* st, const std::string& directory) {
        if (mode_ == DirectoryAggregateMode::project_artifact && st) {
            count_file(owner, *st, directory);
        } else {
            report_entry(directory);
            skipped_ = saturating_add(skipped_, 1);
        }
    }
    void skip_directory(int error) {
        skipped_ = saturating_add(skipped_, 1);
        SORRELBAY_LOG(log::Level::Debug, kLogTarget,
                      log::Event("directory_aggregate_directory_skipped")
                          .raw("platform", "linux")
                          .raw("error_kind", kind_text(error))
                          .raw("os_error", optional_os_code_text(error))
                          .text());
    }
    // Lists one open directory; false when the walk was cancelled.
    int list(posix::DirectoryFrame& frame, bool is_root);

    const std::filesystem::path& root_;
    DirectoryAggregateMode mode_;
    const util::CancellationCheck& cancellation_;
    const DirectoryAggregateProgress& progress_;
    const DirectoryAggregateNamePredicate& predicate_;
    DirectoryAggregateEntry root_entry_;
    std::vector<DirectoryAggregateEntry> subdirectories_;
    std::optional<std::string> flagged_;
    posix::DirectoryBuffer scratch_;
    dev_t root_device_ = 0;
    bool stopped_by_cancel_ = false;
    std::uint64_t report_entries_ = 0, report_files_ = 0, report_bytes_ = 0, skipped_ = 0;
};

int AggregateWalk::list(posix::DirectoryFrame& frame, bool is_root) {
    const int fd = frame.fd.get();
    return posix::list_directory_entries(fd, scratch_, [&](const char* name, unsigned char type) {
        if (cancelled()) {
            stopped_by_cancel_ = true;
            return false;
        }
        // What sits in a deletion staging directory is not the rule's: never measured.
        if (std::string_view(name).starts_with(kDeletionStagingNamePrefix)) return true;
        if (mode_ == DirectoryAggregateMode::project_artifact && !flagged_ && predicate_ && predicate_(name)) flagged_ = util::utf8_lossy(name);
        struct stat st {};
        bool have_stat = false;
        if (type == DT_UNKNOWN || type == DT_REG || type == DT_LNK) {
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                // Gone since the listing: nothing to count. Anything else is an entry not measured.
                if (errno != ENOENT) {
                    report_entry(frame.path);
                    skipped_ = saturating_add(skipped_, 1);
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
                count_file(frame.tag, st, frame.path);
                break;
            case DT_LNK:
                count_link(frame.tag, have_stat ? &st : nullptr, frame.path);
                break;
            case DT_DIR: {
                report_entry(frame.path);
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
                report_entry(frame.path);
                skipped_ = saturating_add(skipped_, 1);
                break;
        }
        return true;
    });
}

DirectoryAggregateResult AggregateWalk::run() {
    if (cancelled()) return Unexpected(DirectoryAggregateError::cancelled());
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
    root_frame.path = root_.native();
    root_frame.device = opened.st_dev;
    root_frame.inode = opened.st_ino;
    root_frame.tag = kRootOwner;

    const int root_listing = list(root_frame, true);
    if (root_listing != 0) {
        if (stopped_by_cancel_ || cancelled()) return Unexpected(DirectoryAggregateError::cancelled());
        return Unexpected(
            DirectoryAggregateError::failed("enumerate directory aggregate root: " + kind_text(root_listing)));
    }
    posix::DirectoryFrameStack stack;
    stack.push(std::move(root_frame));

    while (!stack.empty()) {
        auto& top = stack.top();
        if (top.next_child >= top.children.size()) {
            stack.pop();
            continue;
        }
        if (cancelled()) return Unexpected(DirectoryAggregateError::cancelled());
        int error = 0;
        const int parent_fd = stack.top_descriptor(error);
        auto& parent = stack.top();
        const std::uint64_t parent_owner = parent.tag;
        auto [name, owner] = std::move(parent.children[parent.next_child++]);
        if (parent_fd < 0) {
            // The parent cannot be reached again: its remaining subdirectories go unmeasured.
            skip_directory(error);
            parent.next_child = parent.children.size();
            continue;
        }
        std::string child_path = posix::join_path_text(parent.path, name);
        auto opened_child = posix::open_directory_at(parent_fd, name.c_str(), root_device_);
        const std::string parent_path = parent.path;
        if (parent.next_child >= parent.children.size()) stack.release_top_descriptor();
        switch (opened_child.outcome) {
            case posix::OpenDirectoryOutcome::vanished:
                continue;
            case posix::OpenDirectoryOutcome::link:
                // The report counter already moved for this entry when it was listed as a directory.
                if (mode_ == DirectoryAggregateMode::project_artifact && opened_child.status.st_mode != 0) {
                    if (report_entries_ > 0) --report_entries_;
                    // Counted where the listing found it, like a link in that directory.
                    count_file(parent_owner, opened_child.status, parent_path);
                } else {
                    skipped_ = saturating_add(skipped_, 1);
                }
                continue;
            case posix::OpenDirectoryOutcome::failed:
                skip_directory(opened_child.error);
                continue;
            case posix::OpenDirectoryOutcome::opened:
                break;
        }
        posix::DirectoryFrame frame;
        frame.fd = std::move(opened_child.fd);
        frame.path = std::move(child_path);
        frame.name = std::move(name);
        frame.device = opened_child.status.st_dev;
        frame.inode = opened_child.status.st_ino;
        frame.tag = owner;
        const int listing = list(frame, false);
        if (listing != 0) {
            if (stopped_by_cancel_ || cancelled()) return Unexpected(DirectoryAggregateError::cancelled());
            skip_directory(listing);
        }
        if (!frame.children.empty()) stack.push(std::move(frame));
    }

    if (report_entries_ != 0 || report_files_ != 0 || report_bytes_ != 0) flush_progress(root_.native());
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
    return AggregateWalk(root, mode, cancellation, progress, name_predicate).run();
}

}  // namespace sorrelbay::platform
