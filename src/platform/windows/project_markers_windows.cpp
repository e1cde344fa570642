#include <windows.h>

#include "base/logger.hpp"
#include "base/utf.hpp"
#include "base/io_error.hpp"
#include "platform/project_markers.hpp"
#include "platform/saturating.hpp"
#include "platform/windows/directory_place.hpp"
#include "platform/windows/unique_handles_windows.hpp"

namespace sorrelbay::platform {

namespace {

constexpr const char* kLogTarget = "sorrelbay_platform::windows::project_markers";
constexpr const char* kStrategy = "win32-find-large-fetch-project-markers-v1";
constexpr DWORD kRemotePlaceholderMask = 0x441000;

struct PendingDirectory {
    std::filesystem::path path;
    std::uint64_t depth;
    bool is_root;
};

ProjectMarkerError cancelled_error() { return {ProjectMarkerError::Kind::Cancelled, {}}; }

void log_directory_skipped(DWORD failure) {
    SORRELBAY_LOG(log::Level::Debug, kLogTarget,
                  log::Event("project_marker_directory_skipped")
                      .raw("platform", "windows")
                      .raw("error_kind", io_error_kind_name(io_error_kind_from_windows_code(failure)))
                      .raw("os_error", optional_os_code_text(static_cast<std::int32_t>(failure)))
                      .text());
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
    if (search.root.native().find(L'\0') != std::wstring::npos) {
        return Unexpected(ProjectMarkerError{
            ProjectMarkerError::Kind::RootUnreadable,
            "unable to enumerate project scan root: " +
                IoError::from_kind(IoErrorKind::InvalidInput, "path contains a NUL character").display()});
    }
    // Where the root lies: every directory below must continue its final path on its volume.
    auto root_place = win::read_directory_place(search.root);
    if (!root_place) {
        return Unexpected(ProjectMarkerError{ProjectMarkerError::Kind::RootUnreadable,
                                             "unable to enumerate project scan root: " + root_place.error().display()});
    }
    bool large_fetch = true;
    std::vector<PendingDirectory> stack;
    stack.push_back({search.root, 0, true});

    while (!stack.empty()) {
        PendingDirectory current = std::move(stack.back());
        stack.pop_back();
        if (cancelled()) return Unexpected(cancelled_error());
        if (!current.is_root) {
            // A directory elsewhere was reached through a link the listing did not report: like a
            // reported one, never entered.
            const auto place = win::read_directory_place(current.path);
            if (!place) {
                log_directory_skipped(static_cast<DWORD>(place.error().os_code().value_or(ERROR_INVALID_PARAMETER)));
                continue;
            }
            if ((place->attributes & kEntryKindAttributes) != kAttributeDirectory ||
                !win::directory_lies_below(*place, *root_place,
                                           win::walk_path_below_root(current.path.native(), search.root.native()))) {
                continue;
            }
        }
        const std::uint64_t files_before = scan.file_count;
        const std::uint64_t directories_before = scan.directory_count;

        const std::wstring pattern = (current.path / L"*").native();
        WIN32_FIND_DATAW data{};
        win::UniqueFindHandle find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                            nullptr, large_fetch ? FIND_FIRST_EX_LARGE_FETCH : 0));
        DWORD failure = 0;
        if (!find.valid()) {
            failure = GetLastError();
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
                if (cancelled()) return Unexpected(cancelled_error());
                std::size_t length = 0;
                while (length < MAX_PATH && data.cFileName[length] != L'\0') ++length;
                const std::wstring_view name(data.cFileName, length);
                const DWORD attributes = data.dwFileAttributes;
                if (name != L"." && name != L".." && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                    const std::string normalized = ascii_lowercase(util::utf16_to_utf8_lossy(
                        std::u16string_view(reinterpret_cast<const char16_t*>(data.cFileName), length)));
                    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                        scan.directory_count = saturating_add(scan.directory_count, 1);
                        // Placeholder directories are never entered: listing them would download them.
                        if (current.depth < search.max_depth && normalized[0] != '.' &&
                            !skipped.contains(normalized) && !(attributes & kRemotePlaceholderMask)) {
                            stack.push_back({current.path / std::wstring(name), current.depth + 1, false});
                        }
                    } else {
                        scan.file_count = saturating_add(scan.file_count, 1);
                        if (is_project_marker_name(normalized, names, suffixes)) {
                            auto answer = search.on_marker ? search.on_marker(current.path / std::wstring(name))
                                                           : Result<void, std::string>{};
                            if (!answer) {
                                return Unexpected(ProjectMarkerError{ProjectMarkerError::Kind::Callback,
                                                                     std::move(answer).error()});
                            }
                            scan.marker_count = saturating_add(scan.marker_count, 1);
                        }
                    }
                }
                if (cancelled()) return Unexpected(cancelled_error());
                if (!FindNextFileW(find.get(), &data)) {
                    const DWORD error = GetLastError();
                    if (error != ERROR_NO_MORE_FILES) failure = error;
                    break;
                }
            }
        }
        if (failure != 0) {
            if (current.is_root) {
                return Unexpected(ProjectMarkerError{
                    ProjectMarkerError::Kind::RootUnreadable,
                    "unable to enumerate project scan root: " +
                        IoError::from_os_code(static_cast<std::int32_t>(failure)).display()});
            }
            log_directory_skipped(failure);
            continue;
        }
        if (search.on_directory) {
            search.on_directory(ProjectMarkerDirectoryVisit{current.path, scan.file_count - files_before,
                                                            scan.directory_count - directories_before});
        }
    }
    return scan;
}

}  // namespace sorrelbay::platform
