/*
 * Searches a directory tree for project markers using an explicit stack of pending directories.
 * Each name goes to a ProjectMarkerTally, which decides which directories count and are entered
 * and which files are markers. The root's place is read once, and every popped directory below the
 * root is checked again before listing, to confirm it is a directory lying below that root.
 * Listings ask for large fetch until the system refuses it once; after that, plain listing is used
 * for the rest of the search. A failing root ends the search, while a failing subdirectory is
 * logged and skipped.
 */
#include <windows.h>

#include "base/utf.hpp"
#include "base/io_error.hpp"
#include "platform/entry_facts.hpp"
#include "platform/project_marker_tally.hpp"
#include "platform/windows/entry_place.hpp"
#include "platform/windows/unique_handles_windows.hpp"

namespace sorrelbay::platform {

namespace {

constexpr const char* kStrategy = "win32-find-large-fetch-project-markers-v1";
constexpr DWORD kRemotePlaceholderMask = 0x441000;

// One directory waiting to be listed. depth counts levels below the root, which is 0. is_root
// exempts the root from the place check and turns a root listing failure into a search failure.
struct PendingDirectory {
    std::filesystem::path path;
    std::uint64_t depth;
    bool is_root;
};

}  // namespace

ProjectMarkerResult find_project_markers(const ProjectMarkerSearch& search) {
    ProjectMarkerTally tally(search, kStrategy);
    // A NUL would cut the path short in the wide-string calls, so such a root is refused before
    // anything is opened.
    if (contains_nul(search.root)) return Unexpected(project_root_unreadable(path_contains_nul_error()));
    // Where the root lies: every directory below must continue its final path on its volume.
    auto root_place = win::read_entry_place(search.root);
    if (!root_place) return Unexpected(project_root_unreadable(root_place.error()));
    // Shared across all directories: once one listing refuses large fetch, no later one asks for
    // it again.
    bool large_fetch = true;
    std::vector<PendingDirectory> stack;
    // Depth-first: the directory pushed last is listed next.
    stack.push_back({search.root, 0, true});

    while (!stack.empty()) {
        PendingDirectory current = std::move(stack.back());
        stack.pop_back();
        if (tally.cancelled()) return Unexpected(project_marker_search_cancelled());
        if (!current.is_root) {
            // A directory elsewhere was reached through a link the listing did not report: like a
            // reported one, never entered.
            const auto place = win::read_entry_place(current.path);
            if (!place) {
                // A place error that carries no OS code is logged as ERROR_INVALID_PARAMETER.
                log_project_marker_directory_skipped(place.error().os_code().value_or(ERROR_INVALID_PARAMETER));
                continue;
            }
            // Anything that no longer reads as a directory, or whose final path does not continue
            // the root's, is dropped without the log entry that a read failure gets.
            if ((place->attributes & kEntryKindAttributes) != kAttributeDirectory ||
                !win::entry_lies_below(*place, *root_place,
                                           win::walk_path_below_root(current.path.native(), search.root.native()))) {
                continue;
            }
        }
        // Started only after the checks pass; start goes back to finish_directory only after a
        // listing that did not fail.
        const auto start = tally.start_directory();

        // For example, C:\proj gives the pattern C:\proj\*.
        const std::wstring pattern = (current.path / L"*").native();
        WIN32_FIND_DATAW data{};
        win::UniqueFindHandle find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                            nullptr, large_fetch ? FIND_FIRST_EX_LARGE_FETCH : 0));
        DWORD failure = 0;
        if (!find.valid()) {
            failure = GetLastError();
            // These three errors are taken to mean large fetch is unsupported, and the listing is
            // retried once without it; any other error stays the failure.
            if (large_fetch && (failure == ERROR_INVALID_FUNCTION || failure == ERROR_NOT_SUPPORTED ||
                                failure == ERROR_INVALID_PARAMETER)) {
                large_fetch = false;
                find.reset(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                           nullptr, 0));
                failure = find.valid() ? 0 : GetLastError();
            }
        }
        if (find.valid()) {
            for (;;) {
                if (tally.cancelled()) return Unexpected(project_marker_search_cancelled());
                // cFileName is counted up to MAX_PATH at most, so a missing terminator cannot run
                // past the array.
                std::size_t length = 0;
                while (length < MAX_PATH && data.cFileName[length] != L'\0') ++length;
                const std::wstring_view name(data.cFileName, length);
                const DWORD attributes = data.dwFileAttributes;
                // Reparse points are neither counted nor entered, so links and junctions in a
                // listing are never followed.
                if (name != L"." && name != L".." && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                    const std::string utf8_name = util::utf16_to_utf8_lossy(
                        std::u16string_view(reinterpret_cast<const char16_t*>(data.cFileName), length));
                    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                        // Placeholder directories are never entered: listing them would download them.
                        if (tally.count_directory(utf8_name, current.depth) && !(attributes & kRemotePlaceholderMask)) {
                            stack.push_back({current.path / std::wstring(name), current.depth + 1, false});
                        }
                    } else if (tally.count_file(utf8_name)) {
                        auto handed = tally.hand_over_marker(current.path / std::wstring(name));
                        // A marker that cannot be handed over ends the whole search with that
                        // error.
                        if (!handed) return Unexpected(std::move(handed).error());
                    }
                }
                // Checked again after each entry, so no further FindNextFileW call is made once
                // cancellation is asked for.
                if (tally.cancelled()) return Unexpected(project_marker_search_cancelled());
                if (!FindNextFileW(find.get(), &data)) {
                    const DWORD error = GetLastError();
                    // Reaching the end of the listing is not a failure. Any other error skips
                    // finish_directory for this directory.
                    if (error != ERROR_NO_MORE_FILES) failure = error;
                    break;
                }
            }
        }
        if (failure != 0) {
            const auto code = static_cast<std::int32_t>(failure);
            // A root listing failure fails the whole search; a subdirectory failure is only
            // logged.
            if (current.is_root) return Unexpected(project_root_unreadable(IoError::from_os_code(code)));
            log_project_marker_directory_skipped(code);
            continue;
        }
        tally.finish_directory(current.path, start);
    }
    return tally.take_scan();
}

}  // namespace sorrelbay::platform
