#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/logger.hpp"
#include "base/io_error.hpp"
#include "platform/posix/directory_frames_posix.hpp"
#include "platform/project_markers.hpp"
#include "platform/saturating.hpp"

namespace sorrelbay::platform {

namespace {

constexpr const char* kProjectMarkersLogTarget = "sorrelbay_platform::posix::project_markers";
constexpr const char* kStrategy = "posix-openat-project-markers-v1";

void log_skipped(int error) {
    SORRELBAY_LOG(log::Level::Debug, kProjectMarkersLogTarget,
                  log::Event("project_marker_directory_skipped")
                      .raw("platform", "linux")
                      .raw("error_kind", io_error_kind_name(io_error_kind_from_native_code(error)))
                      .raw("os_error", optional_os_code_text(error))
                      .text());
}

ProjectMarkerError root_unreadable(int error) {
    return {ProjectMarkerError::Kind::RootUnreadable,
            "unable to enumerate project scan root: " + IoError::from_os_code(error).display()};
}

}  // namespace

ProjectMarkerResult find_project_markers(const ProjectMarkerSearch& search) {
    const auto cancelled = [&] { return search.cancellation && search.cancellation(); };
    std::unordered_set<std::string> names;
    collect_lowercase_text_set(search.marker_names, names);
    const auto suffixes = collect_lowercase_texts(search.marker_suffixes);
    std::unordered_set<std::string> skipped;
    collect_lowercase_text_set(search.skipped_directory_names, skipped);

    ProjectMarkerScan scan;
    scan.strategy = kStrategy;
    if (cancelled()) return Unexpected(ProjectMarkerError{ProjectMarkerError::Kind::Cancelled, {}});

    if (search.root.native().find('\0') != std::string::npos) {
        return Unexpected(ProjectMarkerError{
            ProjectMarkerError::Kind::RootUnreadable,
            "unable to enumerate project scan root: " +
                IoError::from_kind(IoErrorKind::InvalidInput, "path contains a NUL character").display()});
    }
    const int root_fd = ::open(search.root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (root_fd < 0) return Unexpected(root_unreadable(errno));
    posix::DirectoryFrame root_frame;
    root_frame.fd = posix::UniqueFd(root_fd);
    struct stat root_status {};
    if (::fstat(root_fd, &root_status) != 0) return Unexpected(root_unreadable(errno));
    posix::WalkPath path(search.root.native());
    root_frame.path_length = path.size();
    root_frame.device = root_status.st_dev;
    root_frame.inode = root_status.st_ino;
    root_frame.tag = 0;

    std::optional<ProjectMarkerError> stop;
    posix::DirectoryBuffer scratch;
    // Lists one directory; 0 on a normal end.
    const auto list = [&](posix::DirectoryFrame& frame) {
        const std::uint64_t files_before = scan.file_count;
        const std::uint64_t directories_before = scan.directory_count;
        const int fd = frame.fd.get();
        const int result = posix::list_directory_entries(fd, scratch, [&](const char* name, unsigned char type) {
            if (cancelled()) {
                stop = ProjectMarkerError{ProjectMarkerError::Kind::Cancelled, {}};
                return false;
            }
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
                type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
            }
            const std::string normalized = ascii_lowercase(name);
            if (type == DT_DIR) {
                scan.directory_count = saturating_add(scan.directory_count, 1);
                if (frame.tag < search.max_depth && normalized[0] != '.' && !skipped.contains(normalized)) {
                    frame.children.emplace_back(name, frame.tag + 1);
                }
            } else if (type == DT_REG) {
                scan.file_count = saturating_add(scan.file_count, 1);
                if (is_project_marker_name(normalized, names, suffixes)) {
                    auto answer = search.on_marker ? search.on_marker(std::filesystem::path(
                                                         posix::join_path_text(path.text(), name)))
                                                   : Result<void, std::string>{};
                    if (!answer) {
                        stop = ProjectMarkerError{ProjectMarkerError::Kind::Callback, std::move(answer).error()};
                        return false;
                    }
                    scan.marker_count = saturating_add(scan.marker_count, 1);
                }
            }
            // Links, sockets, FIFOs and devices are neither counted, matched nor followed.
            if (cancelled()) {
                stop = ProjectMarkerError{ProjectMarkerError::Kind::Cancelled, {}};
                return false;
            }
            return true;
        });
        if (result == 0 && search.on_directory) {
            search.on_directory(ProjectMarkerDirectoryVisit{std::filesystem::path(path.text()),
                                                            scan.file_count - files_before,
                                                            scan.directory_count - directories_before});
        }
        return result;
    };

    const int root_listing = list(root_frame);
    if (stop) return Unexpected(std::move(*stop));
    if (root_listing != 0) return Unexpected(root_unreadable(root_listing));
    posix::DirectoryFrameStack stack;
    stack.push(std::move(root_frame));

    while (!stack.empty()) {
        auto& top = stack.top();
        if (top.next_child >= top.children.size()) {
            stack.pop();
            continue;
        }
        if (cancelled()) return Unexpected(ProjectMarkerError{ProjectMarkerError::Kind::Cancelled, {}});
        int error = 0;
        const int parent_fd = stack.top_descriptor(error);
        auto& parent = stack.top();
        auto [name, depth] = std::move(parent.children[parent.next_child++]);
        if (parent_fd < 0) {
            log_skipped(error);
            parent.next_child = parent.children.size();
            continue;
        }
        auto opened = posix::open_directory_at(parent_fd, name.c_str(), root_status.st_dev);
        path.truncate(parent.path_length);
        if (parent.next_child >= parent.children.size()) stack.release_top_descriptor();
        if (opened.outcome == posix::OpenDirectoryOutcome::failed) {
            log_skipped(opened.error);
            continue;
        }
        if (opened.outcome != posix::OpenDirectoryOutcome::opened) continue;
        path.enter(name);
        auto frame = posix::child_frame(std::move(opened), std::move(name), path.size(), depth);
        const int listing = list(frame);
        if (stop) return Unexpected(std::move(*stop));
        if (listing != 0) log_skipped(listing);
        if (!frame.children.empty()) stack.push(std::move(frame));
    }
    return scan;
}

}  // namespace sorrelbay::platform
