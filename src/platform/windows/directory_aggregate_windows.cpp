#include <windows.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <iterator>
#include <optional>
#include <string_view>

#include "base/logger.hpp"
#include "base/utf.hpp"
#include "base/io_error.hpp"
#include "platform/aggregate_walkers.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/directory_aggregate.hpp"
#include "platform/saturating.hpp"
#include "platform/windows/entry_place.hpp"
#include "platform/windows/unique_handles_windows.hpp"
#include "platform/windows/wine_host.hpp"

namespace sorrelbay::platform {

namespace {

using aggregate_walk::kRootOwner;
using aggregate_walk::WalkerState;

constexpr const char* kAggregateLogTarget = "sorrelbay_platform::windows::directory_aggregate";
constexpr DWORD kRemotePlaceholderMask = 0x441000;

// A deletion staging directory: what sits there is not the rule's, and is never measured.
bool staging_name(std::wstring_view name) {
    if (name.size() < kDeletionStagingNamePrefix.size()) return false;
    for (std::size_t i = 0; i < kDeletionStagingNamePrefix.size(); ++i) {
        if (name[i] != static_cast<wchar_t>(kDeletionStagingNamePrefix[i])) return false;
    }
    return true;
}
constexpr std::uint64_t kUnixEpochFiletime = 116444736000000000ull;

std::string kind_text(DWORD code) {
    return std::string(io_error_kind_name(io_error_kind_from_windows_code(code)));
}

// Appends one name to a directory path the way std::filesystem joins them.
void enter(std::wstring& path, std::wstring_view name) {
    const bool drive_only = path.size() == 2 && path[1] == L':';
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/' && !drive_only) path.push_back(L'\\');
    path.append(name);
}

std::string name_text(const WIN32_FIND_DATAW& data, std::size_t length) {
    return util::utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(data.cFileName), length));
}

// A directory to walk: its path, and the entry its files belong to.
struct Subtree {
    std::wstring path;
    std::uint64_t owner = 0;
};

using Walker = WalkerState;
using Pool = aggregate_walk::WalkerPool<Walker, Subtree>;

// One listed directory whose subdirectories are still to list: names only, taken from the back
// so the last one discovered is listed next, and handed to another thread from the front. The
// walk keeps one path text that grows and shrinks with these levels; a path per pending directory
// would grow with the square of the depth.
struct PendingLevel {
    std::size_t path_length = 0;
    std::deque<std::pair<std::wstring, std::uint64_t>> children;
};

class AggregateWalk : aggregate_walk::RootWalk<Walker, Subtree> {
public:
    using RootWalk::RootWalk;

    DirectoryAggregateResult run();

private:
    void count_file(Walker& w, std::uint64_t owner, const WIN32_FIND_DATAW& data, const std::wstring& directory) {
        const std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        const std::uint64_t ticks =
            (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
        std::optional<std::uint64_t> modified_ms;
        if (ticks >= kUnixEpochFiletime) modified_ms = (ticks - kUnixEpochFiletime) / 10000;
        pool_.count_file(w, owner, size, modified_ms, directory);
    }
    void skip_directory(Walker& w, DWORD failure) {
        Pool::skip(w);
        SORRELBAY_LOG(log::Level::Debug, kAggregateLogTarget,
                      log::Event("directory_aggregate_directory_skipped")
                          .raw("platform", "windows")
                          .raw("error_kind", kind_text(failure))
                          .raw("os_error", optional_os_code_text(static_cast<std::int32_t>(failure)))
                          .text());
    }
    // An entry that turned out not to lie where the walk reached it: a link, counted as the listing
    // counts links. A subdirectory was counted once already, as a directory.
    void count_unreported_link(Walker& w, std::uint64_t owner, const std::wstring& path, bool counted) {
        if (mode_ == DirectoryAggregateMode::project_artifact) {
            if (counted) Pool::uncount_entry(w);
            pool_.count_file(w, owner, 0, std::nullopt, path);
        } else {
            if (!counted) pool_.count_entry(w, path);
            Pool::skip(w);
        }
    }
    // Under Wine a unix link to a file lists as the file it points to: a file counts only where it
    // lies itself, below the root at the names the walk took. Elsewhere the listing marks links.
    bool file_in_place(const std::wstring& directory, std::wstring_view name) const {
        if (!win::runs_under_wine()) return true;
        std::wstring file = directory;
        enter(file, name);
        const auto place = win::read_entry_place(file);
        return place && (place->attributes & kEntryKindAttributes) == 0 &&
               win::entry_lies_below(*place, root_place_, win::walk_path_below_root(file, root_.native()));
    }
    // Lists the directory at `path`, its subdirectories into `level` (the root's become entries of
    // their own). 0 at the normal end or for an empty directory, else the failure; a stop leaves
    // the walker stopped. Subdirectories found before a failure stay in `level`. Below the root, a
    // directory is listed only when it lies on the root's volume at the root's final path followed
    // by the names the walk took.
    DWORD list(Walker& w, const std::wstring& path, std::uint64_t owner, bool is_root, PendingLevel& level);
    // Walks one subtree to its end with the thread's own levels.
    void walk(Walker& w, Subtree&& subtree);

    // The root as it was opened: its volume and final path, which every directory below continues.
    win::EntryPlace root_place_;
    std::atomic<bool> large_fetch_{true};
    std::atomic<std::uint64_t> placeholders_{0};
};

DWORD AggregateWalk::list(Walker& w, const std::wstring& path, std::uint64_t owner, bool is_root,
                          PendingLevel& level) {
    level.path_length = path.size();
    if (!is_root) {
        const auto place = win::read_entry_place(path);
        // Gone or unreadable since its parent was listed: skipped like a listing that failed.
        if (!place) return static_cast<DWORD>(place.error().os_code().value_or(ERROR_INVALID_PARAMETER));
        if ((place->attributes & kEntryKindAttributes) != kAttributeDirectory ||
            !win::entry_lies_below(*place, root_place_, win::walk_path_below_root(path, root_.native()))) {
            count_unreported_link(w, owner, path, true);
            return 0;
        }
    }
    std::wstring pattern = path;
    enter(pattern, L"*");
    WIN32_FIND_DATAW data{};
    bool large_fetch = large_fetch_.load(std::memory_order_relaxed);
    win::UniqueFindHandle find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                                nullptr, large_fetch ? FIND_FIRST_EX_LARGE_FETCH : 0));
    if (!find.valid()) {
        DWORD failure = GetLastError();
        if (large_fetch && (failure == ERROR_INVALID_FUNCTION || failure == ERROR_NOT_SUPPORTED ||
                            failure == ERROR_INVALID_PARAMETER)) {
            large_fetch_.store(false, std::memory_order_relaxed);
            find.reset(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
            failure = find.valid() ? 0 : GetLastError();
        }
        if (!find.valid()) return failure == ERROR_FILE_NOT_FOUND ? 0 : failure;  // not found: an empty directory
    }
    for (;;) {
        if (pool_.stopping(w)) return 0;
        std::size_t length = 0;
        while (length < MAX_PATH && data.cFileName[length] != L'\0') ++length;
        const std::wstring_view name(data.cFileName, length);
        if (name != L"." && name != L".." && !staging_name(name)) {
            if (mode_ == DirectoryAggregateMode::project_artifact && !flagged_ && predicate_) {
                std::string text = name_text(data, length);
                if (predicate_(text)) flagged_ = std::move(text);
            }
            const DWORD attributes = data.dwFileAttributes;
            if (attributes & kRemotePlaceholderMask) {
                pool_.count_entry(w, path);
                Pool::skip(w);
                placeholders_.fetch_add(1, std::memory_order_relaxed);
            } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                if (mode_ == DirectoryAggregateMode::project_artifact) {
                    count_file(w, owner, data, path);
                } else {
                    pool_.count_entry(w, path);
                    Pool::skip(w);
                }
            } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                pool_.count_entry(w, path);
                const std::uint64_t child_owner =
                    is_root ? pool_.add_subdirectory(root_ / std::wstring(name)) : owner;
                level.children.emplace_back(std::wstring(name), child_owner);
            } else if (!file_in_place(path, name)) {
                count_unreported_link(w, owner, path, false);
            } else {
                count_file(w, owner, data, path);
            }
        }
        if (!FindNextFileW(find.get(), &data)) {
            const DWORD error = GetLastError();
            return error == ERROR_NO_MORE_FILES ? 0 : error;
        }
    }
}

void AggregateWalk::walk(Walker& w, Subtree&& subtree) {
    std::wstring path = std::move(subtree.path);
    std::vector<PendingLevel> levels;
    std::uint64_t owner = subtree.owner;
    for (;;) {
        PendingLevel level;
        const DWORD failure = list(w, path, owner, false, level);
        if (w.stopped) return;
        if (failure != 0) skip_directory(w, failure);
        if (!level.children.empty()) levels.push_back(std::move(level));

        while (!levels.empty() && levels.back().children.empty()) levels.pop_back();
        if (levels.empty()) return;
        if (pool_.stopping(w)) return;
        auto& top = levels.back();
        path.resize(top.path_length);
        // The thread keeps one subdirectory for itself and hands the one it would reach last.
        if (top.children.size() >= 2 && pool_.wants_work()) {
            auto [name, shared_owner] = std::move(top.children.front());
            top.children.pop_front();
            std::wstring shared = path;
            enter(shared, name);
            pool_.hand_over(Subtree{std::move(shared), shared_owner});
        }
        auto [name, next_owner] = std::move(top.children.back());
        top.children.pop_back();
        enter(path, name);
        owner = next_owner;
    }
}

DirectoryAggregateResult AggregateWalk::run() {
    if (cancellation_ && cancellation_()) return Unexpected(DirectoryAggregateError::cancelled());

    // A NUL would cut the path short at the system call and name another directory.
    if (root_.native().find(L'\0') != std::wstring::npos) {
        return Unexpected(DirectoryAggregateError::failed("validate directory aggregate root: InvalidInput"));
    }
    {
        // Its place is what every directory below must continue.
        auto opened = win::read_entry_place(root_);
        if (!opened) {
            return Unexpected(DirectoryAggregateError::failed("validate directory aggregate root: " +
                                                              std::string(io_error_kind_name(opened.error().kind()))));
        }
        root_place_ = std::move(*opened);
    }
    const DWORD root_attributes = root_place_.attributes;
    if (root_attributes & kRemotePlaceholderMask) {
        SORRELBAY_LOG(log::Level::Info, kAggregateLogTarget,
                      log::Event("windows_directory_aggregate_blocked")
                          .raw("reason", "remote_placeholder")
                          .raw("entry_kind", "root_directory")
                          .raw("mode", directory_aggregate_mode_word(mode_))
                          .text());
        return Unexpected(DirectoryAggregateError::failed("directory aggregate root is a remote placeholder"));
    }
    if ((root_attributes & 0x410) != 0x10) {
        return Unexpected(DirectoryAggregateError::failed("directory aggregate root is not a physical directory"));
    }

    Walker own(true);
    PendingLevel root_level;
    const DWORD root_failure = list(own, root_.native(), kRootOwner, true, root_level);
    if (own.stopped) return Unexpected(DirectoryAggregateError::cancelled());
    if (root_failure != 0) {
        return Unexpected(
            DirectoryAggregateError::failed("enumerate directory aggregate root: " + kind_text(root_failure)));
    }
    aggregate_walk::RootChildren children(std::make_move_iterator(root_level.children.begin()),
                                          std::make_move_iterator(root_level.children.end()));
    // Listed from the last found, as one walk takes them from its pending level.
    std::reverse(children.begin(), children.end());
    const auto open_root_child = [this](Walker&, const std::wstring& name,
                                        std::uint64_t owner) -> std::optional<Subtree> {
        std::wstring path = root_.native();
        enter(path, name);
        return Subtree{std::move(path), owner};
    };
    const auto walk_subtree = [this](Walker& w, Subtree&& subtree) { walk(w, std::move(subtree)); };
    if (!pool_.run(own, children, open_root_child, walk_subtree)) return Unexpected(DirectoryAggregateError::cancelled());

    const bool large_fetch = large_fetch_.load(std::memory_order_relaxed);
    auto aggregate = pool_.finish(mode_ == DirectoryAggregateMode::cleanup ? std::nullopt : std::move(flagged_),
                                  large_fetch ? "win32-find-large-fetch-resident-files-v2"
                                              : "win32-find-resident-files-v2");
    if (const std::uint64_t placeholders = placeholders_.load(std::memory_order_relaxed); placeholders != 0) {
        SORRELBAY_LOG(log::Level::Info, kAggregateLogTarget,
                      log::Event("windows_directory_aggregate_remote_placeholders_skipped")
                          .field("count", placeholders)
                          .raw("strategy", "win32_directory_enumeration")
                          .text());
    }
    return aggregate;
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
