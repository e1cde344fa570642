/*
 * Walks a directory tree under a search root looking for project marker files, using directory
 * descriptors and openat rather than full paths. The root is opened without following a final link
 * and listed first; subdirectories the tally accepts are queued on their parent's frame and
 * visited depth-first from a frame stack, each opened relative to its parent and checked against
 * the root's device. ProjectMarkerTally decides which names count, hands each marker on and
 * produces the final scan. Cancellation or a failed marker callback stops the walk with an error,
 * while unreadable subdirectories are only logged and skipped.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "base/io_error.hpp"
#include "platform/posix/directory_frames_posix.hpp"
#include "platform/project_marker_tally.hpp"

namespace sorrelbay::platform {

namespace {

constexpr const char* kStrategy = "posix-openat-project-markers-v1";

}  // namespace

ProjectMarkerResult find_project_markers(const ProjectMarkerSearch& search) {
    ProjectMarkerTally tally(search, kStrategy);
    if (tally.cancelled()) return Unexpected(project_marker_search_cancelled());
    if (contains_nul(search.root)) return Unexpected(project_root_unreadable(path_contains_nul_error()));
    // O_NOFOLLOW makes a root that is itself a symbolic link fail to open instead of being
    // followed.
    const int root_fd = ::open(search.root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (root_fd < 0) return Unexpected(project_root_unreadable(IoError::last_os_error()));
    posix::DirectoryFrame root_frame;
    root_frame.fd = posix::UniqueFd(root_fd);
    struct stat root_status {};
    if (::fstat(root_fd, &root_status) != 0) return Unexpected(project_root_unreadable(IoError::last_os_error()));
    posix::WalkPath path(search.root.native());
    root_frame.path_length = path.size();
    // The root's device number is passed to every child open below.
    root_frame.device = root_status.st_dev;
    root_frame.inode = root_status.st_ino;
    root_frame.tag = 0;

    std::optional<ProjectMarkerError> stop;
    // One scratch buffer serves every listing, since listings never overlap.
    posix::DirectoryBuffer scratch;
    // Lists one directory; 0 on a normal end.
    const auto list = [&](posix::DirectoryFrame& frame) {
        // The counts taken here let finish_directory report only this directory's own files and
        // subdirectories.
        const auto start = tally.start_directory();
        const int fd = frame.fd.get();
        const int result = posix::list_directory_entries(fd, scratch, [&](const char* name, unsigned char type) {
            if (tally.cancelled()) {
                stop = project_marker_search_cancelled();
                return false;
            }
            // When the file system gives no type, fstatat without following links decides; a
            // vanished entry is skipped and anything neither regular file nor directory is treated
            // as a link and so ignored below.
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
                type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
            }
            if (type == DT_DIR) {
                // An accepted child gets a depth one past its parent's tag; the tally refuses it
                // past max_depth, for a leading dot or for a skipped name.
                if (tally.count_directory(name, frame.tag)) frame.children.emplace_back(name, frame.tag + 1);
            } else if (type == DT_REG && tally.count_file(name)) {
                // While listing, path holds this directory, so the marker's full path is that text
                // joined with the name.
                auto handed = tally.hand_over_marker(std::filesystem::path(posix::join_path_text(path.text(), name)));
                if (!handed) {
                    stop = std::move(handed).error();
                    return false;
                }
            }
            // Links, sockets, FIFOs and devices are neither counted, matched nor followed.
            if (tally.cancelled()) {
                stop = project_marker_search_cancelled();
                return false;
            }
            return true;
        });
        // The directory callback runs only after a complete listing, not after an error or an
        // early stop.
        if (result == 0) tally.finish_directory(std::filesystem::path(path.text()), start);
        return result;
    };

    const int root_listing = list(root_frame);
    // A stop set by the callback takes priority over the listing's code, so a cancellation is
    // never reported as an unreadable root.
    if (stop) return Unexpected(std::move(*stop));
    if (root_listing != 0) return Unexpected(project_root_unreadable(IoError::from_os_code(root_listing)));
    posix::DirectoryFrameStack stack;
    stack.push(std::move(root_frame));

    while (!stack.empty()) {
        auto& top = stack.top();
        // A frame is popped once every queued child has been tried.
        if (top.next_child >= top.children.size()) {
            stack.pop();
            continue;
        }
        if (tally.cancelled()) return Unexpected(project_marker_search_cancelled());
        int error = 0;
        // When the parent's descriptor can't be had, error gets the code and all remaining
        // children of that parent are abandoned with one log entry.
        const int parent_fd = stack.top_descriptor(error);
        auto& parent = stack.top();
        // The child is taken and next_child advanced before any check, so each child is tried at
        // most once.
        auto [name, depth] = std::move(parent.children[parent.next_child++]);
        if (parent_fd < 0) {
            log_project_marker_directory_skipped(error);
            parent.next_child = parent.children.size();
            continue;
        }
        auto opened = posix::open_directory_at(parent_fd, name.c_str(), root_status.st_dev);
        // The walk path is cut back to the parent first, since siblings replace each other's last
        // part.
        path.truncate(parent.path_length);
        // After its last child has been opened the parent's descriptor is no longer needed, so it
        // is released before descending.
        if (parent.next_child >= parent.children.size()) stack.release_top_descriptor();
        if (opened.outcome == posix::OpenDirectoryOutcome::failed) {
            log_project_marker_directory_skipped(opened.error);
            continue;
        }
        // Outcomes other than opened and failed are skipped without a log entry.
        if (opened.outcome != posix::OpenDirectoryOutcome::opened) continue;
        path.enter(name);
        auto frame = posix::child_frame(std::move(opened), std::move(name), path.size(), depth);
        const int listing = list(frame);
        if (stop) return Unexpected(std::move(*stop));
        if (listing != 0) log_project_marker_directory_skipped(listing);
        // Only frames with children to visit are pushed; a leaf's descriptor closes with frame at
        // the end of this pass.
        if (!frame.children.empty()) stack.push(std::move(frame));
    }
    return tally.take_scan();
}

}  // namespace sorrelbay::platform
