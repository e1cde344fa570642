#pragma once

// Descriptor-relative directory walking for the linux build: every directory is opened with
// openat(O_NOFOLLOW | O_DIRECTORY) relative to its parent's descriptor, so a path component
// swapped for a symlink mid-walk is never followed, and a directory on another file system
// (a mount point) is treated like a link and never entered.

#include <dirent.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/unique_handles_posix.hpp"

namespace sorrelbay::platform::posix {

enum class OpenDirectoryOutcome : std::uint8_t {
    opened,
    // A symlink, something that is no longer a directory, or a directory on another file system.
    link,
    vanished,
    failed,
};

struct OpenedDirectory {
    OpenDirectoryOutcome outcome = OpenDirectoryOutcome::failed;
    UniqueFd fd;
    struct stat status {};
    int error = 0;
};

// Opens `name` inside the directory `parent_fd` without following a link; a directory whose
// device differs from `required_device`, or that lies on another mount than its parent (a bind
// mount), is reported as a link.
OpenedDirectory open_directory_at(int parent_fd, const char* name, dev_t required_device);

// list_directory_entries(fd, scratch, visit) calls visit(name, d_type) for every entry except "."
// and ".." of the open directory `fd`; the descriptor stays open. visit returns false to stop
// early. Returns 0 at the normal end, the errno of a failure, or -1 when visit stopped the listing.

// One directory on the walk's stack, with the subdirectories still to enter. Frames keep only
// their own name: a path per level would grow with the square of the depth.
struct DirectoryFrame {
    UniqueFd fd;
    std::string name;
    // Length of the walk's path text up to and including this directory (see WalkPath).
    std::size_t path_length = 0;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t tag = 0;
    std::vector<std::pair<std::string, std::uint64_t>> children;
    std::size_t next_child = 0;
};

// The frame of a directory just opened below its parent, at `path_length` of the walk's path.
DirectoryFrame child_frame(OpenedDirectory&& opened, std::string name, std::size_t path_length, std::uint64_t tag);

// The walk's explicit stack. Deep trees would need a descriptor per level, so beyond a budget the
// descriptors of shallow frames are closed and reopened on demand from the nearest open ancestor,
// checking that each reopened directory is still the one that was listed.
class DirectoryFrameStack {
public:
    static constexpr std::size_t kOpenDescriptorBudget = 128;

    DirectoryFrameStack() = default;
    // Walks sharing one budget each take a part of it; at least two descriptors stay open.
    explicit DirectoryFrameStack(std::size_t budget) noexcept : budget_(budget < 2 ? 2 : budget) {}

    bool empty() const noexcept { return frames_.empty(); }
    DirectoryFrame& top() noexcept { return frames_.back(); }
    void pop() noexcept;
    void push(DirectoryFrame&& frame);
    // Closes the top frame's descriptor once nothing more is opened through it.
    void release_top_descriptor() noexcept;

    // The descriptor of the top frame, or -1 with `error` set when it cannot be reopened.
    int top_descriptor(int& error);

private:
    std::vector<DirectoryFrame> frames_;
    std::size_t budget_ = kOpenDescriptorBudget;
    std::size_t open_count_ = 0;
    std::size_t shallowest_open_ = 1;
};

std::string join_path_text(std::string_view parent, std::string_view name);

// The path of the directory a walk stands in, as one text that grows and shrinks with the stack:
// its memory follows the depth, not the square of it.
class WalkPath {
public:
    explicit WalkPath(std::string base) : text_(std::move(base)) {}
    const std::string& text() const noexcept { return text_; }
    std::size_t size() const noexcept { return text_.size(); }
    // Appends one name; returns the length before it, for truncate().
    std::size_t enter(std::string_view name);
    void truncate(std::size_t length) noexcept {
        if (length < text_.size()) text_.resize(length);
    }

private:
    std::string text_;
};

// One getdents64 batch: the kernel's directory records, read straight into a reusable buffer.
// Returns the bytes filled, 0 at the end, or -errno.
long read_directory_batch(int fd, char* buffer, std::size_t size) noexcept;

struct DirentRecord {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// A walk's scratch buffer for directory records.
class DirectoryBuffer {
public:
    DirectoryBuffer() : storage_(kBytes / sizeof(std::uint64_t)) {}
    char* data() noexcept { return reinterpret_cast<char*>(storage_.data()); }
    static constexpr std::size_t size() noexcept { return kBytes; }

private:
    static constexpr std::size_t kBytes = 65536;
    std::vector<std::uint64_t> storage_;
};

// The same with a caller's buffer of `size` bytes, aligned for the records.
template <typename Visit>
int list_directory_entries(int fd, char* buffer, std::size_t size, Visit&& visit) {
    // Reading through the descriptor itself (not a DIR stream) keeps it ours and saves the
    // duplicate descriptor and the stream's allocation for every directory. Each directory is
    // listed once, from a fresh descriptor.
    for (;;) {
        const long filled = read_directory_batch(fd, buffer, size);
        if (filled == 0) return 0;
        if (filled < 0) return static_cast<int>(-filled);
        for (long at = 0; at < filled;) {
            const auto* record = reinterpret_cast<const DirentRecord*>(buffer + at);
            at += record->length;
            const char* name = record->name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            if (!visit(name, record->type)) return -1;
        }
    }
}

template <typename Visit>
int list_directory_entries(int fd, DirectoryBuffer& scratch, Visit&& visit) {
    return list_directory_entries(fd, scratch.data(), DirectoryBuffer::size(), std::forward<Visit>(visit));
}

}  // namespace sorrelbay::platform::posix
