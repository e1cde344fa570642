#include <windows.h>

#include <limits>
#include <string_view>

#include "base/logger.hpp"
#include "base/utf.hpp"
#include "base/io_error.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/directory_aggregate.hpp"
#include "platform/saturating.hpp"
#include "platform/windows/unique_handles_windows.hpp"

namespace sorrelbay::platform {

namespace {

constexpr const char* kLogTarget = "sorrelbay_platform::windows::directory_aggregate";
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
constexpr std::size_t kRootOwner = std::numeric_limits<std::size_t>::max();

std::string kind_text(DWORD code) {
    return std::string(io_error_kind_name(io_error_kind_from_windows_code(code)));
}

// One listed directory whose subdirectories are still to list: names only, taken from the back
// so the last one discovered is listed next. The walk keeps one path text that grows and shrinks
// with these levels; a path per pending directory would grow with the square of the depth.
struct PendingLevel {
    std::size_t path_length = 0;
    std::vector<std::pair<std::wstring, std::size_t>> children;
};

// Appends one name to a directory path the way std::filesystem joins them.
void enter(std::wstring& path, std::wstring_view name) {
    const bool drive_only = path.size() == 2 && path[1] == L':';
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/' && !drive_only) path.push_back(L'\\');
    path.append(name);
}

std::string name_text(const WIN32_FIND_DATAW& data, std::size_t length) {
    return util::utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(data.cFileName), length));
}

}  // namespace

DirectoryAggregateResult aggregate_directory(const std::filesystem::path& root, DirectoryAggregateMode mode,
                                             const util::CancellationCheck& cancellation,
                                             const DirectoryAggregateProgress& progress,
                                             const DirectoryAggregateNamePredicate& name_predicate) {
    const auto cancelled = [&] { return cancellation && cancellation(); };
    if (cancelled()) return Unexpected(DirectoryAggregateError::cancelled());

    // A NUL would cut the path short at the system call and name another directory.
    if (root.native().find(L'\0') != std::wstring::npos) {
        return Unexpected(DirectoryAggregateError::failed("validate directory aggregate root: InvalidInput"));
    }
    DWORD root_attributes = 0;
    {
        const win::UniqueKernelHandle h(CreateFileW(root.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                    nullptr, OPEN_EXISTING,
                                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!h) {
            return Unexpected(
                DirectoryAggregateError::failed("validate directory aggregate root: " + kind_text(GetLastError())));
        }
        BY_HANDLE_FILE_INFORMATION info{};
        const BOOL ok = GetFileInformationByHandle(h.get(), &info);
        const DWORD error = GetLastError();
        if (!ok) return Unexpected(DirectoryAggregateError::failed("validate directory aggregate root: " + kind_text(error)));
        root_attributes = info.dwFileAttributes;
    }
    if (root_attributes & kRemotePlaceholderMask) {
        SORRELBAY_LOG(log::Level::Info, kLogTarget,
                      log::Event("windows_directory_aggregate_blocked")
                          .raw("reason", "remote_placeholder")
                          .raw("entry_kind", "root_directory")
                          .raw("mode", directory_aggregate_mode_word(mode))
                          .text());
        return Unexpected(DirectoryAggregateError::failed("directory aggregate root is a remote placeholder"));
    }
    if ((root_attributes & 0x410) != 0x10) {
        return Unexpected(DirectoryAggregateError::failed("directory aggregate root is not a physical directory"));
    }

    DirectoryAggregateEntry root_entry;
    root_entry.path = root;
    std::vector<DirectoryAggregateEntry> subdirectories;
    std::wstring path = root.native();
    std::vector<PendingLevel> levels;
    bool large_fetch = true;
    std::uint64_t report_entries = 0, report_files = 0, report_bytes = 0, skipped = 0, placeholders = 0;
    std::optional<std::string> flagged;

    const auto owner_entry = [&](std::size_t owner) -> DirectoryAggregateEntry& {
        return owner == kRootOwner ? root_entry : subdirectories[owner];
    };
    // Progress names the directory being listed: the walk's path text at that moment.
    const auto report = [&] {
        ++report_entries;
        if (report_entries >= kAggregateProgressEntryInterval) {
            if (progress) progress(std::filesystem::path(path), report_files, report_bytes);
            report_entries = report_files = report_bytes = 0;
        }
    };
    const auto count_file = [&](std::size_t owner, const WIN32_FIND_DATAW& data) {
        auto& entry = owner_entry(owner);
        const std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        entry.bytes = saturating_add(entry.bytes, size);
        entry.file_count = saturating_add(entry.file_count, 1);
        const std::uint64_t ticks =
            (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
        if (ticks >= kUnixEpochFiletime) {
            const std::uint64_t ms = (ticks - kUnixEpochFiletime) / 10000;
            if (!entry.newest_modified_ms || *entry.newest_modified_ms < ms) entry.newest_modified_ms = ms;
        }
        report_files = saturating_add(report_files, 1);
        report_bytes = saturating_add(report_bytes, size);
        report();
    };

    std::size_t owner_of_current = kRootOwner;
    bool current_is_root = true;
    for (;;) {
        if (!current_is_root) {
            while (!levels.empty() && levels.back().children.empty()) levels.pop_back();
            if (levels.empty()) break;
            auto& top = levels.back();
            auto [name, owner] = std::move(top.children.back());
            top.children.pop_back();
            path.resize(top.path_length);
            enter(path, name);
            owner_of_current = owner;
        }
        if (cancelled()) return Unexpected(DirectoryAggregateError::cancelled());

        PendingLevel level;
        level.path_length = path.size();
        std::wstring pattern = path;
        enter(pattern, L"*");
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
            if (failure == ERROR_FILE_NOT_FOUND) {  // an empty directory
                current_is_root = false;
                continue;
            }
        }
        bool stopped_by_cancel = false;
        if (find.valid()) {
            for (;;) {
                if (cancelled()) {
                    stopped_by_cancel = true;
                    break;
                }
                std::size_t length = 0;
                while (length < MAX_PATH && data.cFileName[length] != L'\0') ++length;
                const std::wstring_view name(data.cFileName, length);
                if (name != L"." && name != L".." && !staging_name(name)) {
                    if (!flagged && name_predicate) {
                        const std::string text = name_text(data, length);
                        if (name_predicate(text)) flagged = text;
                    }
                    const DWORD attributes = data.dwFileAttributes;
                    if (attributes & kRemotePlaceholderMask) {
                        report();
                        skipped = saturating_add(skipped, 1);
                        placeholders = saturating_add(placeholders, 1);
                    } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                        if (mode == DirectoryAggregateMode::project_artifact) {
                            count_file(owner_of_current, data);
                        } else {
                            report();
                            skipped = saturating_add(skipped, 1);
                        }
                    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                        report();
                        std::size_t owner = owner_of_current;
                        if (current_is_root) {
                            owner = subdirectories.size();
                            DirectoryAggregateEntry entry;
                            entry.path = root / std::wstring(name);
                            subdirectories.push_back(std::move(entry));
                        }
                        level.children.emplace_back(std::wstring(name), owner);
                    } else {
                        count_file(owner_of_current, data);
                    }
                }
                if (!FindNextFileW(find.get(), &data)) {
                    const DWORD error = GetLastError();
                    if (error != ERROR_NO_MORE_FILES) failure = error;
                    break;
                }
            }
        }
        if (stopped_by_cancel) return Unexpected(DirectoryAggregateError::cancelled());
        if (failure != 0) {
            if (cancelled()) return Unexpected(DirectoryAggregateError::cancelled());
            if (current_is_root) {
                return Unexpected(
                    DirectoryAggregateError::failed("enumerate directory aggregate root: " + kind_text(failure)));
            }
            skipped = saturating_add(skipped, 1);
            SORRELBAY_LOG(log::Level::Debug, kLogTarget,
                          log::Event("directory_aggregate_directory_skipped")
                              .raw("platform", "windows")
                              .raw("error_kind", kind_text(failure))
                              .raw("os_error", optional_os_code_text(static_cast<std::int32_t>(failure)))
                              .text());
        }
        // Subdirectories found before a failed listing are still listed, as they were pushed.
        if (!level.children.empty()) levels.push_back(std::move(level));
        current_is_root = false;
    }

    if (report_entries != 0 || report_files != 0 || report_bytes != 0) {
        if (progress) progress(root, report_files, report_bytes);
    }
    DirectoryAggregate aggregate;
    aggregate.flagged_name = mode == DirectoryAggregateMode::cleanup ? std::nullopt : std::move(flagged);
    aggregate.skipped_entry_count = skipped;
    finish_directory_aggregate(aggregate, std::move(root_entry), std::move(subdirectories));
    if (placeholders != 0) {
        SORRELBAY_LOG(log::Level::Info, kLogTarget,
                      log::Event("windows_directory_aggregate_remote_placeholders_skipped")
                          .field("count", placeholders)
                          .raw("strategy", "win32_directory_enumeration")
                          .text());
    }
    aggregate.strategy =
        large_fetch ? "win32-find-large-fetch-resident-files-v2" : "win32-find-resident-files-v2";
    return aggregate;
}

}  // namespace sorrelbay::platform
