/*
 * Manages the frames of a directory walk: opening a checked subdirectory with its listing, reading
 * listing batches, closing a frame that leaves the open window, and reopening it on the way back.
 * A frame is opened once by open_walk_frame and then refilled batch by batch until the refill
 * returns false. close_walk_frame may be called on a frame with unvisited names. It leaves no
 * handle and no lister, so reopen_walk_frame must restore its handle before anything is opened or
 * removed through it, while refills just drain its in-memory names.
 */
#include "core/filesystem/directory_walk_stack.hpp"

#include <iterator>
#include <utility>

namespace sorrelbay::core::filesystem {

using platform::IoErrorKind;

namespace {

Unexpected<FrameFailure> frame_failure(FrameFailureKind kind, std::optional<platform::IoError> io = std::nullopt) {
    return Unexpected(FrameFailure{kind, std::move(io)});
}

// A link, a mount point or a non-directory where a directory was seen.
bool not_the_directory(const platform::IoError& error) {
    // These kinds become FrameFailureKind::Changed without an IoError, so the walk reports its
    // link text rather than a system error.
    const auto kind = error.kind();
    return kind == IoErrorKind::NotADirectory || kind == IoErrorKind::FilesystemLoop ||
           kind == IoErrorKind::CrossesDevices;
}

}  // namespace

Result<WalkFrame, FrameFailure> open_walk_frame(platform::DeletionFileSystem& fs, const platform::DirectoryHandle& parent,
                                                const std::filesystem::path& name,
                                                const platform::EntryIdentity& expected) {
    auto sub = fs.open_subdirectory(parent, name);
    if (!sub) {
        if (not_the_directory(sub.error())) return frame_failure(FrameFailureKind::Changed);
        return frame_failure(FrameFailureKind::Open, sub.error());
    }
    // The name may now hold another directory than the one whose facts the walk read.
    if (sub->identity != expected) return frame_failure(FrameFailureKind::Changed);
    auto lister = fs.list_directory(*sub);
    if (!lister) return frame_failure(FrameFailureKind::List, lister.error());
    WalkFrame frame;
    frame.dir = std::move(*sub);
    frame.name = name;
    frame.lister = std::move(*lister);
    return frame;
}

Result<bool, platform::IoError> refill_walk_frame(WalkFrame& frame) {
    // A closed or exhausted frame has no lister: its names were already consumed, so it reports
    // the end.
    if (!frame.lister) {
        frame.names.clear();
        frame.pos = 0;
        return false;
    }
    auto batch = frame.lister->next_batch(kDeletionBatchSize);
    if (!batch) {
        // Dropping the lister makes any later refill report the end instead of retrying.
        frame.lister.reset();
        return Unexpected(batch.error());
    }
    frame.names = std::move(*batch);
    frame.pos = 0;
    if (frame.names.empty()) {
        frame.lister.reset();
        return false;
    }
    // Set only for a non-empty batch; the contents walk keeps a directory whose first listing was
    // empty.
    frame.listed_any = true;
    return true;
}

Result<void, platform::IoError> close_walk_frame(WalkFrame& frame) {
    // Only the names not yet visited are kept.
    frame.names.erase(frame.names.begin(), frame.names.begin() + static_cast<std::ptrdiff_t>(frame.pos));
    frame.pos = 0;
    std::optional<platform::IoError> failed;
    while (frame.lister) {
        auto more = frame.lister->next_batch(kDeletionBatchSize);
        if (!more) {
            failed = more.error();
            break;
        }
        if (more->empty()) break;
        frame.listed_any = true;
        frame.names.insert(frame.names.end(), std::make_move_iterator(more->begin()),
                           std::make_move_iterator(more->end()));
    }
    frame.lister.reset();
    frame.names.shrink_to_fit();
    // An invalid handle is what walk_frame_open tests, marking the frame for reopening.
    frame.dir.handle.reset();
    // Read again when the frame is reopened: a closed frame keeps no path, however deep it lies.
    frame.dir.final_path = std::filesystem::path();
    if (failed) return Unexpected(std::move(*failed));
    return {};
}

Result<void, FrameFailure> reopen_walk_frame(platform::DeletionFileSystem& fs, WalkFrame& parent,
                                             const WalkFrame& child) {
    // Frames still inside the window are left as they are.
    if (walk_frame_open(parent)) return {};
    auto reopened = fs.open_parent_directory(child.dir);
    if (!reopened) {
        if (not_the_directory(reopened.error())) return frame_failure(FrameFailureKind::Changed);
        return frame_failure(FrameFailureKind::Open, reopened.error());
    }
    // The directory above the child must be the same one the frame held before it was closed.
    if (reopened->identity != parent.dir.identity) return frame_failure(FrameFailureKind::Changed);
    reopened->path = std::move(parent.dir.path);
    parent.dir = std::move(*reopened);
    return {};
}

}  // namespace sorrelbay::core::filesystem
