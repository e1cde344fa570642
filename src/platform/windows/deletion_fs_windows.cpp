#include <windows.h>

#include <optional>
#include <string>

#include "core/util/unix_time.hpp"
#include "core/util/utf.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/windows/wide_text.hpp"

namespace sorrelbay::platform {

NativeHandle::~NativeHandle() { reset(); }

NativeHandle& NativeHandle::operator=(NativeHandle&& other) noexcept {
    if (this != &other) {
        reset();
        value_ = other.release();
    }
    return *this;
}

void NativeHandle::reset() noexcept {
    if (value_ != kInvalid) CloseHandle(reinterpret_cast<HANDLE>(value_));
    value_ = kInvalid;
}

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kOpenFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
constexpr DWORD kRefusedAttributes = 0x441400;
// The extended information classes and flags (declared only for newer targets in the headers).
constexpr int kFileDispositionInfoEx = 21;
constexpr int kFileRenameInfoEx = 22;
constexpr DWORD kDispositionDeletePosixIgnoreReadOnly = 0x13;
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

struct RenameInfoEx {
    DWORD flags;
    HANDLE root_directory;
    DWORD file_name_length;
    WCHAR file_name[1];
};

IoError invalid_name() { return IoError::from_kind(IoErrorKind::InvalidInput, "invalid entry name"); }
IoError nul_error() { return IoError::from_kind(IoErrorKind::InvalidInput, "path contains a NUL character"); }

bool plain_name(const std::filesystem::path& name) {
    const std::wstring& s = name.native();
    if (s.empty() || s == L"." || s == L"..") return false;
    return s.find_first_of(L"\\/:") == std::wstring::npos && s.find(L'\0') == std::wstring::npos;
}

bool has_nul(const std::filesystem::path& path) { return util::contains_nul(win::path_units(path)); }

std::uint64_t ticks(const FILETIME& ft) {
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

Result<NativeHandle, IoError> open_no_follow(const std::filesystem::path& path, DWORD access) {
    if (has_nul(path)) return Unexpected(nul_error());
    HANDLE h = CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, kOpenFlags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Unexpected(IoError::last_os_error());
    return NativeHandle(reinterpret_cast<std::intptr_t>(h));
}

Result<DeletionFacts, IoError> facts_of_handle(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return Unexpected(IoError::last_os_error());
    DeletionFacts facts;
    facts.attributes = info.dwFileAttributes;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) {
            return Unexpected(IoError::last_os_error());
        }
        facts.reparse_tag = tag.ReparseTag;
    }
    facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    facts.created_unix_ms = util::unix_ms_from_windows_file_time(ticks(info.ftCreationTime));
    facts.accessed_unix_ms = util::unix_ms_from_windows_file_time(ticks(info.ftLastAccessTime));
    facts.modified_unix_ms = util::unix_ms_from_windows_file_time(ticks(info.ftLastWriteTime));
    facts.identity = EntryIdentity{info.dwVolumeSerialNumber,
                                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    if ((facts.attributes & kRefusedAttributes) != 0) {
        facts.type = EntryType::Link;
    } else if ((facts.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        facts.type = EntryType::Directory;
    } else {
        facts.type = EntryType::File;
    }
    return facts;
}

// The listing's data for an entry another process holds locked; no identity.
Result<DeletionFacts, IoError> facts_from_listing(const std::filesystem::path& path) {
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return Unexpected(IoError::last_os_error());
    FindClose(find);
    DeletionFacts facts;
    facts.attributes = data.dwFileAttributes;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) facts.reparse_tag = data.dwReserved0;
    facts.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    facts.created_unix_ms = util::unix_ms_from_windows_file_time(ticks(data.ftCreationTime));
    facts.accessed_unix_ms = util::unix_ms_from_windows_file_time(ticks(data.ftLastAccessTime));
    facts.modified_unix_ms = util::unix_ms_from_windows_file_time(ticks(data.ftLastWriteTime));
    if ((facts.attributes & kRefusedAttributes) != 0) {
        facts.type = EntryType::Link;
    } else if ((facts.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        facts.type = EntryType::Directory;
    }
    return facts;
}

Result<DirectoryHandle, IoError> open_plain_directory(const std::filesystem::path& path) {
    // Shared for reading and writing but not for deletion: while the walk holds it, nobody can
    // rename the directory away or swap a junction into its place.
    if (has_nul(path)) return Unexpected(nul_error());
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, kOpenFlags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Unexpected(IoError::last_os_error());
    std::optional<NativeHandle> handle(NativeHandle(reinterpret_cast<std::intptr_t>(h)));
    auto facts = facts_of_handle(reinterpret_cast<HANDLE>(handle->get()));
    if (!facts) return Unexpected(facts.error());
    if ((facts->attributes & kRefusedAttributes) != 0) {
        return Unexpected(IoError::from_kind(IoErrorKind::FilesystemLoop, "the directory is a link or reparse point"));
    }
    if ((facts->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return Unexpected(IoError::from_os_code(ERROR_DIRECTORY));
    }
    // The Win32 calls are path based; the handle pins the directory and is closed before the
    // directory itself is removed.
    DirectoryHandle dir;
    dir.handle = std::move(*handle);
    dir.path = path;
    dir.identity = facts->identity;
    return dir;
}

class FindLister final : public DirectoryLister {
public:
    explicit FindLister(std::filesystem::path dir) : pattern_(std::move(dir) / L"*") {}
    ~FindLister() override {
        if (find_ != INVALID_HANDLE_VALUE) FindClose(find_);
    }
    FindLister(const FindLister&) = delete;
    FindLister& operator=(const FindLister&) = delete;

    Result<void, IoError> start() {
        find_ = FindFirstFileExW(pattern_.c_str(), FindExInfoBasic, &data_, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
        if (find_ == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_NOT_FOUND) {
                done_ = true;
                return {};
            }
            return Unexpected(IoError::from_os_code(static_cast<std::int32_t>(code)));
        }
        pending_ = true;
        return {};
    }

    Result<std::vector<std::filesystem::path>, IoError> next_batch(std::size_t max) override {
        std::vector<std::filesystem::path> names;
        while (names.size() < max && !done_) {
            if (!pending_) {
                if (!FindNextFileW(find_, &data_)) {
                    const DWORD code = GetLastError();
                    if (code == ERROR_NO_MORE_FILES) {
                        done_ = true;
                        break;
                    }
                    return Unexpected(IoError::from_os_code(static_cast<std::int32_t>(code)));
                }
            }
            pending_ = false;
            const std::wstring_view name(data_.cFileName);
            if (name == L"." || name == L"..") continue;
            names.emplace_back(std::wstring(name));
        }
        return names;
    }

private:
    std::filesystem::path pattern_;
    HANDLE find_ = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW data_{};
    bool pending_ = false;
    bool done_ = false;
};

class WindowsDeletionFileSystem final : public DeletionFileSystem {
public:
    Result<DirectoryHandle, IoError> open_directory_path(const std::filesystem::path& path) override {
        if (has_nul(path)) return Unexpected(nul_error());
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

    Result<DeletionFacts, IoError> stat_path(const std::filesystem::path& path) override {
        auto handle = open_no_follow(path, FILE_READ_ATTRIBUTES);
        if (!handle) {
            if (handle.error().os_code() == ERROR_SHARING_VIOLATION) return facts_from_listing(path);
            return Unexpected(handle.error());
        }
        return facts_of_handle(reinterpret_cast<HANDLE>(handle->get()));
    }

    Result<DirectoryHandle, IoError> open_directory_no_follow(const std::filesystem::path& path) override {
        return open_plain_directory(path);
    }

    Result<DirectoryHandle, IoError> open_subdirectory(const DirectoryHandle& dir,
                                                       const std::filesystem::path& name) override {
        if (!plain_name(name)) return Unexpected(invalid_name());
        return open_plain_directory(dir.path / name);
    }

    Result<DirectoryHandle, IoError> open_parent_directory(const DirectoryHandle& dir) override {
        return open_plain_directory(dir.path.parent_path());
    }

    Result<EntryHandle, IoError> open_entry(const DirectoryHandle& dir, const std::filesystem::path& name) override {
        if (!plain_name(name)) return Unexpected(invalid_name());
        EntryHandle entry;
        entry.path = dir.path / name;
        auto handle = open_no_follow(entry.path, FILE_READ_ATTRIBUTES);
        if (!handle) return Unexpected(handle.error());
        entry.handle = std::move(*handle);
        return entry;
    }

    Result<DeletionFacts, IoError> read_handle_facts(const EntryHandle& entry) override {
        return facts_of_handle(reinterpret_cast<HANDLE>(entry.handle.get()));
    }

    Result<DeletionFacts, IoError> stat_at(const DirectoryHandle& dir, const std::filesystem::path& name) override {
        if (!plain_name(name)) return Unexpected(invalid_name());
        const std::filesystem::path path = dir.path / name;
        auto handle = open_no_follow(path, FILE_READ_ATTRIBUTES);
        if (!handle) {
            if (handle.error().os_code() == ERROR_SHARING_VIOLATION) return facts_from_listing(path);
            return Unexpected(handle.error());
        }
        return facts_of_handle(reinterpret_cast<HANDLE>(handle->get()));
    }

    Result<void, IoError> make_directory_at(const DirectoryHandle& dir, const std::filesystem::path& name) override {
        if (!plain_name(name)) return Unexpected(invalid_name());
        const std::filesystem::path path = dir.path / name;
        if (!CreateDirectoryW(path.c_str(), nullptr)) return Unexpected(IoError::last_os_error());
        return {};
    }

    Result<void, IoError> rename_at(const DirectoryHandle& from_dir, const std::filesystem::path& from_name,
                                    const DirectoryHandle& to_dir, const std::filesystem::path& to_name,
                                    bool replace) override {
        if (!plain_name(from_name) || !plain_name(to_name)) return Unexpected(invalid_name());
        const std::filesystem::path from = from_dir.path / from_name;
        const std::filesystem::path to = to_dir.path / to_name;
        if (MoveFileExW(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) return {};
        const IoError error = IoError::last_os_error();
        if (error.os_code() != ERROR_ACCESS_DENIED) return Unexpected(error);
        // The rename right of the item itself, with POSIX semantics (not available everywhere:
        // Wine answers 87, and the first error stands).
        auto handle = open_no_follow(from, DELETE | FILE_READ_ATTRIBUTES);
        if (!handle) return Unexpected(error);
        const std::wstring& target = to.native();
        std::vector<unsigned char> buffer(sizeof(RenameInfoEx) + target.size() * sizeof(WCHAR));
        auto* info = reinterpret_cast<RenameInfoEx*>(buffer.data());
        info->flags = (replace ? kRenameReplaceIfExists : 0) | kRenamePosixSemantics;
        info->root_directory = nullptr;
        info->file_name_length = static_cast<DWORD>(target.size() * sizeof(WCHAR));
        std::copy(target.begin(), target.end(), info->file_name);
        if (!SetFileInformationByHandle(reinterpret_cast<HANDLE>(handle->get()),
                                        static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfoEx), info,
                                        static_cast<DWORD>(buffer.size()))) {
            return Unexpected(error);
        }
        return {};
    }

    Result<void, IoError> delete_file_at(const DirectoryHandle& dir, const std::filesystem::path& name) override {
        if (!plain_name(name)) return Unexpected(invalid_name());
        const std::filesystem::path path = dir.path / name;
        if (DeleteFileW(path.c_str())) return {};
        const IoError error = IoError::last_os_error();
        if (error.os_code() != ERROR_ACCESS_DENIED) return Unexpected(error);
        // Read-only files: the disposition that ignores the attribute (Wine answers 87).
        auto handle = open_no_follow(path, DELETE | FILE_READ_ATTRIBUTES);
        if (!handle) return Unexpected(error);
        DWORD flags = kDispositionDeletePosixIgnoreReadOnly;
        if (!SetFileInformationByHandle(reinterpret_cast<HANDLE>(handle->get()),
                                        static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileDispositionInfoEx), &flags,
                                        sizeof flags)) {
            return Unexpected(error);
        }
        return {};
    }

    Result<void, IoError> remove_directory_at(const DirectoryHandle& dir, const std::filesystem::path& name) override {
        if (!plain_name(name)) return Unexpected(invalid_name());
        const std::filesystem::path path = dir.path / name;
        if (!RemoveDirectoryW(path.c_str())) return Unexpected(IoError::last_os_error());
        return {};
    }

    Result<std::unique_ptr<DirectoryLister>, IoError> list_directory(const DirectoryHandle& dir) override {
        auto lister = std::make_unique<FindLister>(dir.path);
        if (auto started = lister->start(); !started) return Unexpected(started.error());
        return std::unique_ptr<DirectoryLister>(std::move(lister));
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

void set_current_thread_name(std::string_view name) noexcept {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return;
    auto set = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (!set) return;
    const std::wstring wide(name.begin(), name.end());
    set(GetCurrentThread(), wide.c_str());
}

bool is_in_use_error(const IoError& error) noexcept {
    const auto code = error.os_code();
    return code && (*code == ERROR_SHARING_VIOLATION || *code == ERROR_LOCK_VIOLATION);
}

}  // namespace sorrelbay::platform
