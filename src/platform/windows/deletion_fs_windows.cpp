#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/unix_time.hpp"
#include "base/utf.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/windows/entry_place.hpp"
#include "platform/windows/entry_facts_windows.hpp"
#include "platform/windows/final_path.hpp"
#include "platform/windows/unique_handles_windows.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/wine_host.hpp"

namespace sorrelbay::platform {

void NativeHandleTraits::close(std::intptr_t value) noexcept { CloseHandle(reinterpret_cast<HANDLE>(value)); }

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A directory a walk holds shares everything but deletion: nobody can rename it away or swap a
// junction into its place while it is held.
constexpr DWORD kShareHeldDirectory = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kOpenFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
// What a held directory is opened for: its attributes, and opening what lies below it.
constexpr DWORD kHeldDirectoryAccess = FILE_READ_ATTRIBUTES | FILE_TRAVERSE;
// NtCreateFile dispositions and options (the headers name them as macros only in the driver kit).
constexpr ULONG kNtOpenExisting = 0x1;
constexpr ULONG kNtCreateNew = 0x2;
constexpr ULONG kNtDirectoryFile = 0x1;
constexpr ULONG kNtSynchronousIo = 0x20;
constexpr ULONG kNtNonDirectoryFile = 0x40;
constexpr ULONG kNtBackupIntent = 0x4000;
constexpr ULONG kNtOpenReparsePoint = 0x200000;
constexpr ULONG kObjCaseInsensitive = 0x40;
// The file information classes for renames (the headers declare them only for newer targets).
constexpr int kFileRenameInformation = 10;
constexpr int kFileRenameInformationEx = 65;
constexpr int kFileDispositionInfoEx = 21;
constexpr DWORD kDispositionDeletePosixIgnoreReadOnly = 0x13;
constexpr ULONG kRenameReplaceIfExists = 0x1;
constexpr ULONG kRenamePosixSemantics = 0x2;
// An entry name, with room for the longest name a file system takes.
constexpr std::size_t kMaxNameUnits = 1024;

// FILE_RENAME_INFORMATION; with the extended class the first member holds flags.
struct RenameInformation {
    union {
        BOOLEAN replace_if_exists;
        ULONG flags;
    };
    HANDLE root_directory;
    ULONG file_name_length;
    WCHAR file_name[kMaxNameUnits];
};

IoError invalid_name() { return IoError::from_kind(IoErrorKind::InvalidInput, "invalid entry name"); }

bool plain_name(const std::filesystem::path& name) {
    const std::wstring& s = name.native();
    if (s.empty() || s == L"." || s == L".." || s.size() >= kMaxNameUnits) return false;
    return s.find_first_of(L"\\/:") == std::wstring::npos && s.find(L'\0') == std::wstring::npos;
}

HANDLE raw(const NativeHandle& handle) { return reinterpret_cast<HANDLE>(handle.get()); }

IoError nt_error(NTSTATUS status) {
    return IoError::from_os_code(static_cast<std::int32_t>(RtlNtStatusToDosError(status)));
}

// Opens `name` relative to the directory `dir`: no path is resolved again above it, and with
// kNtOpenReparsePoint a link is opened itself, never followed.
Result<NativeHandle, IoError> open_relative(HANDLE dir, const std::filesystem::path& name, ACCESS_MASK access,
                                            ULONG share, ULONG disposition, ULONG options) {
    if (!plain_name(name)) return Unexpected(invalid_name());
    const std::wstring& units = name.native();
    UNICODE_STRING object_name;
    object_name.Buffer = const_cast<PWSTR>(units.c_str());
    object_name.Length = static_cast<USHORT>(units.size() * sizeof(wchar_t));
    object_name.MaximumLength = object_name.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &object_name, kObjCaseInsensitive, dir, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    const NTSTATUS status = NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, share,
                                         disposition, options | kNtSynchronousIo | kNtBackupIntent, nullptr, 0);
    if (!NT_SUCCESS(status)) return Unexpected(nt_error(status));
    return NativeHandle(reinterpret_cast<std::intptr_t>(handle));
}

Result<NativeHandle, IoError> open_no_follow(const std::filesystem::path& path, DWORD access) {
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    HANDLE h = CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, kOpenFlags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Unexpected(IoError::last_os_error());
    return NativeHandle(reinterpret_cast<std::intptr_t>(h));
}

// An entry another process holds locked is described by its directory's listing instead, except
// under Wine, whose listing shows a unix link to a file as that file: there it stays an error.
bool listing_may_stand_in(const IoError& error) {
    return error.os_code() == ERROR_SHARING_VIOLATION && !win::runs_under_wine();
}

// The listing's data for an entry another process holds locked; no identity.
Result<EntryFacts, IoError> facts_from_listing(const std::filesystem::path& path) {
    WIN32_FIND_DATAW data{};
    const win::UniqueFindHandle find(
        FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (!find) return Unexpected(IoError::last_os_error());
    EntryFacts facts;
    facts.attributes = data.dwFileAttributes;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) facts.reparse_tag = data.dwReserved0;
    facts.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    facts.created_unix_ms = util::unix_ms_from_windows_file_time(win::file_time_ticks(data.ftCreationTime));
    facts.accessed_unix_ms = util::unix_ms_from_windows_file_time(win::file_time_ticks(data.ftLastAccessTime));
    facts.modified_unix_ms = util::unix_ms_from_windows_file_time(win::file_time_ticks(data.ftLastWriteTime));
    facts.type = win::entry_type_of(facts.attributes);
    return facts;
}

// A handle just opened on a directory: refused when it is a link, a reparse point or a file. Its
// final path is read once, for what is opened below it.
Result<DirectoryHandle, IoError> directory_from_handle(NativeHandle handle, std::filesystem::path path) {
    auto facts = win::facts_of_handle(raw(handle));
    if (!facts) return Unexpected(facts.error());
    if ((facts->attributes & kRefusedEntryAttributes) != 0) {
        return Unexpected(IoError::from_kind(IoErrorKind::FilesystemLoop, "the directory is a link or reparse point"));
    }
    if ((facts->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Unexpected(IoError::from_os_code(ERROR_DIRECTORY));
    auto final_path = win::final_path_of_handle(raw(handle));
    if (!final_path) return Unexpected(final_path.error());
    DirectoryHandle dir;
    dir.handle = std::move(handle);
    dir.path = std::move(path);
    dir.identity = facts->identity;
    dir.final_path = win::path_from_units(*final_path);
    return dir;
}

std::u16string place_in(const std::filesystem::path& directory_final_path, const std::filesystem::path& name) {
    return win::place_below(win::path_units(directory_final_path), win::path_units(name));
}

// Under Wine a handle opened by name holds what a unix link points to, and a move or deletion
// through it would reach that: what is moved or deleted must lie at its place below `dir`.
Result<void, IoError> ensure_at_place(const NativeHandle& handle, const DirectoryHandle& dir,
                                      const std::filesystem::path& name) {
    if (!win::runs_under_wine()) return {};
    auto facts = win::facts_at_place(raw(handle), dir.identity.volume, place_in(dir.final_path, name));
    if (!facts) return Unexpected(facts.error());
    if (facts->type == EntryType::Link) return Unexpected(win::unreported_link_error());
    return {};
}

Result<DirectoryHandle, IoError> open_plain_directory(const std::filesystem::path& path) {
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    HANDLE h = CreateFileW(path.c_str(), kHeldDirectoryAccess, kShareHeldDirectory, nullptr, OPEN_EXISTING, kOpenFlags,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return Unexpected(IoError::last_os_error());
    return directory_from_handle(NativeHandle(reinterpret_cast<std::intptr_t>(h)), path);
}

class DirectoryHandleLister final : public DirectoryLister {
public:
    explicit DirectoryHandleLister(NativeHandle handle) : handle_(std::move(handle)) {}

    Result<std::vector<std::filesystem::path>, IoError> next_batch(std::size_t max) override {
        std::vector<std::filesystem::path> names;
        while (names.size() < max) {
            if (at_ == filled_) {
                if (done_) break;
                if (!GetFileInformationByHandleEx(raw(handle_), FileIdBothDirectoryInfo, buffer_.data(),
                                                  static_cast<DWORD>(buffer_.size()))) {
                    const DWORD code = GetLastError();
                    if (code == ERROR_NO_MORE_FILES || code == ERROR_FILE_NOT_FOUND) {
                        done_ = true;
                        break;
                    }
                    return Unexpected(IoError::from_os_code(static_cast<std::int32_t>(code)));
                }
                at_ = 0;
                filled_ = buffer_.size();
            }
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer_.data() + at_);
            at_ = entry->NextEntryOffset == 0 ? filled_ : at_ + entry->NextEntryOffset;
            const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(WCHAR));
            if (name == L"." || name == L"..") continue;
            names.emplace_back(std::wstring(name));
        }
        return names;
    }

private:
    NativeHandle handle_;
    // Entries are DWORD-aligned in the buffer the system fills.
    std::vector<unsigned char> buffer_ = std::vector<unsigned char>(0x10000);
    std::size_t at_ = 0;
    std::size_t filled_ = 0;
    bool done_ = false;
};

class WindowsDeletionFileSystem final : public DeletionFileSystem {
public:
    // Windows reaches another volume only through a reparse point, which opening refuses: the
    // root has nothing to decide here.
    Result<DirectoryHandle, IoError> open_directory_path(const std::filesystem::path& path,
                                                         const std::filesystem::path&) override {
        if (contains_nul(path)) return Unexpected(path_contains_nul_error());
        // Verbatim (\\?\C:\...) and UNC paths are absolute, whatever the library says.
        const std::wstring& native = path.native();
        const bool unc_or_verbatim = native.size() >= 2 && (native[0] == L'\\' || native[0] == L'/') &&
                                     (native[1] == L'\\' || native[1] == L'/');
        std::error_code ec;
        std::filesystem::path absolute =
            unc_or_verbatim || path.is_absolute() ? path : std::filesystem::absolute(path, ec);
        if (ec) return Unexpected(IoError::from_os_code(ec.value()));
        auto dir = open_plain_directory(absolute);
        if (!dir) return Unexpected(dir.error());
        dir->path = path;
        return dir;
    }

    Result<EntryFacts, IoError> stat_path(const std::filesystem::path& path) override {
        auto handle = open_no_follow(path, FILE_READ_ATTRIBUTES);
        if (!handle) {
            if (listing_may_stand_in(handle.error())) return facts_from_listing(path);
            return Unexpected(handle.error());
        }
        auto facts = win::facts_of_handle(raw(*handle));
        if (!facts) return facts;
        if (auto placed = win::check_place_of_path(path, win::PathRead::handle, *facts); !placed) {
            return Unexpected(placed.error());
        }
        return facts;
    }

    Result<DirectoryHandle, IoError> open_directory_no_follow(const std::filesystem::path& path) override {
        return open_plain_directory(path);
    }

    Result<DirectoryHandle, IoError> open_subdirectory(const DirectoryHandle& dir,
                                                       const std::filesystem::path& name) override {
        auto handle = open_relative(raw(dir.handle), name, kHeldDirectoryAccess, kShareHeldDirectory, kNtOpenExisting,
                                    kNtDirectoryFile | kNtOpenReparsePoint);
        if (!handle) return Unexpected(handle.error());
        auto sub = directory_from_handle(std::move(*handle), {});
        if (!sub) return sub;
        if (sub->identity.volume != dir.identity.volume ||
            !win::final_path_is(win::path_units(sub->final_path), place_in(dir.final_path, name))) {
            return Unexpected(win::unreported_link_error());
        }
        return sub;
    }

    Result<DirectoryHandle, IoError> open_parent_directory(const DirectoryHandle& dir) override {
        std::filesystem::path final = dir.final_path;
        if (final.empty()) {
            auto read = win::final_path_of_handle(raw(dir.handle));
            if (!read) return Unexpected(read.error());
            final = win::path_from_units(*read);
        }
        const std::filesystem::path parent = final.parent_path();
        auto opened = open_plain_directory(parent);
        if (!opened) return Unexpected(opened.error());
        opened->path.clear();
        return opened;
    }

    Result<EntryHandle, IoError> open_entry(const DirectoryHandle& dir, const std::filesystem::path& name) override {
        auto handle = open_relative(raw(dir.handle), name, FILE_READ_ATTRIBUTES, kShareAll, kNtOpenExisting,
                                    kNtOpenReparsePoint);
        if (!handle) return Unexpected(handle.error());
        EntryHandle entry;
        entry.handle = std::move(*handle);
        entry.parent_volume = dir.identity.volume;
        entry.place = win::path_from_units(place_in(dir.final_path, name));
        return entry;
    }

    Result<EntryFacts, IoError> read_handle_facts(const EntryHandle& entry) override {
        return win::facts_at_place(raw(entry.handle), entry.parent_volume, win::path_units(entry.place));
    }

    Result<EntryFacts, IoError> stat_at(const DirectoryHandle& dir, const std::filesystem::path& name) override {
        auto handle = open_relative(raw(dir.handle), name, FILE_READ_ATTRIBUTES, kShareAll, kNtOpenExisting,
                                    kNtOpenReparsePoint);
        if (!handle) {
            if (!listing_may_stand_in(handle.error())) return Unexpected(handle.error());
            // Locked by another process: the directory's listing still describes it.
            auto where = win::final_path_of_handle(raw(dir.handle));
            if (!where) return Unexpected(handle.error());
            return facts_from_listing(win::path_from_units(*where) / name);
        }
        return win::facts_at_place(raw(*handle), dir.identity.volume, place_in(dir.final_path, name));
    }

    Result<void, IoError> make_directory_at(const DirectoryHandle& dir, const std::filesystem::path& name) override {
        auto made = open_relative(raw(dir.handle), name, FILE_READ_ATTRIBUTES, kShareAll, kNtCreateNew,
                                  kNtDirectoryFile);
        if (!made) return Unexpected(made.error());
        return {};
    }

    Result<void, IoError> rename_at(const DirectoryHandle& from_dir, const std::filesystem::path& from_name,
                                    const DirectoryHandle& to_dir, const std::filesystem::path& to_name,
                                    bool replace) override {
        if (!plain_name(to_name)) return Unexpected(invalid_name());
        auto source = open_relative(raw(from_dir.handle), from_name, DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                                    kNtOpenExisting, kNtOpenReparsePoint);
        if (!source) return Unexpected(source.error());
        if (auto placed = ensure_at_place(*source, from_dir, from_name); !placed) return Unexpected(placed.error());
        // The destination is named relative to its directory's handle, never by a path.
        RenameInformation info{};
        info.root_directory = raw(to_dir.handle);
        const std::wstring& units = to_name.native();
        info.file_name_length = static_cast<ULONG>(units.size() * sizeof(WCHAR));
        std::copy(units.begin(), units.end(), info.file_name);
        info.replace_if_exists = replace ? TRUE : FALSE;
        IO_STATUS_BLOCK io{};
        NTSTATUS status = NtSetInformationFile(raw(*source), &io, &info, sizeof info,
                                               static_cast<FILE_INFORMATION_CLASS>(kFileRenameInformation));
        if (NT_SUCCESS(status)) return {};
        const IoError error = nt_error(status);
        if (error.os_code() != ERROR_ACCESS_DENIED) return Unexpected(error);
        // With POSIX semantics the rename also goes through where the classic one is refused (not
        // available everywhere: Wine answers 87, and the first error stands).
        info.flags = (replace ? kRenameReplaceIfExists : 0) | kRenamePosixSemantics;
        status = NtSetInformationFile(raw(*source), &io, &info, sizeof info,
                                      static_cast<FILE_INFORMATION_CLASS>(kFileRenameInformationEx));
        if (!NT_SUCCESS(status)) return Unexpected(error);
        return {};
    }

    Result<void, IoError> delete_file_at(const DirectoryHandle& dir, const std::filesystem::path& name) override {
        // A link is opened itself, so it is the link that goes.
        auto handle = open_relative(raw(dir.handle), name, DELETE | FILE_READ_ATTRIBUTES, kShareAll, kNtOpenExisting,
                                    kNtNonDirectoryFile | kNtOpenReparsePoint);
        if (!handle) return Unexpected(handle.error());
        if (auto placed = ensure_at_place(*handle, dir, name); !placed) return Unexpected(placed.error());
        return dispose(*handle, true);
    }

    Result<void, IoError> remove_directory_at(const DirectoryHandle& dir, const std::filesystem::path& name) override {
        auto handle = open_relative(raw(dir.handle), name, DELETE | FILE_READ_ATTRIBUTES, kShareAll, kNtOpenExisting,
                                    kNtDirectoryFile | kNtOpenReparsePoint);
        if (!handle) return Unexpected(handle.error());
        if (auto placed = ensure_at_place(*handle, dir, name); !placed) return Unexpected(placed.error());
        // A directory that is not empty is refused here (ERROR_DIR_NOT_EMPTY).
        return dispose(*handle, false);
    }

    Result<std::unique_ptr<DirectoryLister>, IoError> list_directory(const DirectoryHandle& dir) override {
        // A second handle of its own: the listing position belongs to it.
        HANDLE listing = ReOpenFile(raw(dir.handle), FILE_LIST_DIRECTORY | SYNCHRONIZE, kShareAll,
                                    FILE_FLAG_BACKUP_SEMANTICS);
        if (listing == INVALID_HANDLE_VALUE) return Unexpected(IoError::last_os_error());
        return std::unique_ptr<DirectoryLister>(
            std::make_unique<DirectoryHandleLister>(NativeHandle(reinterpret_cast<std::intptr_t>(listing))));
    }

    Result<EntryFacts, IoError> read_entry_facts(const std::filesystem::path& path) override {
        return platform::read_entry_facts(path);
    }

    Result<DirectoryNames, IoError> list_directory_names(
        const std::filesystem::path& directory,
        std::uint64_t max_names = std::numeric_limits<std::uint64_t>::max()) override {
        return platform::list_directory_names(directory, max_names);
    }

private:
    // Marks an opened entry for deletion; it goes when the handle closes. A read-only file needs
    // the extended disposition that ignores the attribute (Wine answers 87; the first error stands).
    static Result<void, IoError> dispose(NativeHandle& handle, bool file) {
        FILE_DISPOSITION_INFO disposition{TRUE};
        if (SetFileInformationByHandle(raw(handle), FileDispositionInfo, &disposition, sizeof disposition)) return {};
        const IoError error = IoError::last_os_error();
        if (!file || error.os_code() != ERROR_ACCESS_DENIED) return Unexpected(error);
        DWORD flags = kDispositionDeletePosixIgnoreReadOnly;
        if (!SetFileInformationByHandle(raw(handle), static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileDispositionInfoEx),
                                        &flags, sizeof flags)) {
            return Unexpected(error);
        }
        return {};
    }
};

}  // namespace

DeletionFileSystem& system_deletion_file_system() {
    static WindowsDeletionFileSystem fs;
    return fs;
}

std::uint32_t current_process_id() noexcept { return GetCurrentProcessId(); }

std::uint32_t processor_count() noexcept {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors == 0 ? 1U : info.dwNumberOfProcessors;
}

bool is_in_use_error(const IoError& error) noexcept {
    const auto code = error.os_code();
    return code && (*code == ERROR_SHARING_VIOLATION || *code == ERROR_LOCK_VIOLATION);
}

}  // namespace sorrelbay::platform
