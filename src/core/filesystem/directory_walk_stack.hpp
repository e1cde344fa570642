#pragma once

// The open directories of a walk below one directory handle. A frame holds a directory's name in
// the directory below it, its handle with its identity, and the names still to visit: never a
// path, so memory grows with the depth only by a frame's few bytes, and a path for a message is
// built on demand from the names. At most kOpenFrameWindow frames keep their handles; a frame
// further down the stack reads the rest of its listing into memory and lets its handles go, and
// is reopened through the directory above it (its identity checked) when the walk comes back.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "platform/deletion_fs.hpp"

namespace sorrelbay::core::filesystem {

// Directory listings are read in batches of at most this many names.
inline constexpr std::size_t kDeletionBatchSize = 0x2000;
// Directories of one walk that keep their handles open.
inline constexpr std::size_t kOpenFrameWindow = 48;

struct WalkFrame {
    platform::DirectoryHandle dir;  // its handle is closed while the walk is far below it
    std::filesystem::path name;     // its name in the directory below it on the stack
    std::unique_ptr<platform::DirectoryLister> lister;  // none once the listing is exhausted
    std::vector<std::filesystem::path> names;           // the current batch
    std::size_t pos = 0;                                // the next name of the batch to visit
    bool listed_any = false;                            // the listing returned at least one name
};

// Why a directory could not be opened as a frame.
enum class FrameFailureKind : std::uint8_t {
    Changed,  // not the plain directory that was checked: a link, a mount point, another identity
    Open,     // a system error opening it
    List,     // a system error starting its listing
};

struct FrameFailure {
    FrameFailureKind kind = FrameFailureKind::Changed;
    std::optional<platform::IoError> io;
};

// Opens the subdirectory `name` of `parent` without following a link or crossing a mount, checks
// that it has the identity the walk saw, and starts its listing.
Result<WalkFrame, FrameFailure> open_walk_frame(platform::DeletionFileSystem& fs, const platform::DirectoryHandle& parent,
                                                const std::filesystem::path& name,
                                                const platform::EntryIdentity& expected);

// When the batch is used up: reads the next one. False once the listing is exhausted.
Result<bool, platform::IoError> refill_walk_frame(WalkFrame& frame);

// Closes a frame far down the stack: the rest of its listing is read into memory first, so it
// never has to be listed twice. A listing error still closes it, with the names read so far.
Result<void, platform::IoError> close_walk_frame(WalkFrame& frame);

// Reopens a closed `parent` through the directory of `child`, the frame above it, which must
// still lie in the directory the walk came from (same identity).
Result<void, FrameFailure> reopen_walk_frame(platform::DeletionFileSystem& fs, WalkFrame& parent,
                                             const WalkFrame& child);

inline bool walk_frame_open(const WalkFrame& frame) noexcept { return frame.dir.handle.valid(); }

// The frame that leaves the window when the stack has just grown, or none.
template <typename Frame>
WalkFrame* frame_leaving_window(std::vector<Frame>& stack) noexcept {
    if (stack.size() <= kOpenFrameWindow) return nullptr;
    WalkFrame& far = stack[stack.size() - 1 - kOpenFrameWindow];
    return walk_frame_open(far) ? &far : nullptr;
}

// The directory below the top of the stack: the frame under it, or the walk's base directory.
template <typename Frame>
WalkFrame* frame_below_top(std::vector<Frame>& stack) noexcept {
    return stack.size() < 2 ? nullptr : &stack[stack.size() - 2];
}

// `directory / name` for a walk's entry. operator/ copies the directory's parsed components and
// parses again; joining the text and parsing once keeps a deep entry's path linear in its length.
inline std::filesystem::path walk_child_path(const std::filesystem::path& directory, const std::filesystem::path& name) {
    std::filesystem::path::string_type text;
    text.reserve(directory.native().size() + 1 + name.native().size());
    text = directory.native();
    if (!text.empty() && text.back() != std::filesystem::path::preferred_separator) {
        text += std::filesystem::path::preferred_separator;
    }
    text += name.native();
    return std::filesystem::path(std::move(text));
}

// The path of the first `count` frames (from frame `first` on) below `base`, for a message or a
// rule's path test: the text is joined first and parsed once, in time linear in its length.
template <typename Frame>
std::filesystem::path walk_frames_path(const std::filesystem::path& base, const std::vector<Frame>& stack,
                                       std::size_t count, std::size_t first = 0) {
    std::filesystem::path::string_type text = base.native();
    for (std::size_t i = first; i < count && i < stack.size(); ++i) {
        if (!text.empty() && text.back() != std::filesystem::path::preferred_separator) {
            text += std::filesystem::path::preferred_separator;
        }
        text += stack[i].name.native();
    }
    return std::filesystem::path(std::move(text));
}

}  // namespace sorrelbay::core::filesystem
