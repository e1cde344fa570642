/*
 * Decides whether an entry reached below a directory really lies there, by comparing its volume
 * serial number and final path with that directory's final path followed by the name.
 * read_entry_place gives a walk's root and entries their place, and entry_lies_below and
 * facts_at_place make the comparison. check_place_of_path does the same for facts read by path,
 * resolving the parent's final path by name. A final-path query is made only for attributes that
 * could hide a link: a plain directory, and under Wine a plain file. An entry that fails the check
 * is marked as a link with no reparse tag rather than refused.
 */
#include "platform/windows/entry_place.hpp"

#include <windows.h>

#include <vector>

#include "base/windows_path_identity.hpp"
#include "platform/windows/entry_facts_windows.hpp"
#include "platform/windows/final_path.hpp"
#include "platform/windows/unique_handles_windows.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/wine_host.hpp"

namespace sorrelbay::platform::win {

namespace wp = core::windows_paths;

namespace {

// Attributes whose place tells a link they do not: a plain directory, and under Wine a plain file.
bool attributes_need_checking(std::uint32_t attributes) noexcept {
    // kind is 0 when none of the kind attributes is set, which is the case of a plain file.
    const std::uint32_t kind = attributes & kEntryKindAttributes;
    return kind == kAttributeDirectory || (kind == 0 && runs_under_wine());
}

// The path as the system opens it: absolute, with "." and ".." taken lexically (a verbatim path
// is taken as it is).
Result<std::wstring, IoError> full_path(const std::filesystem::path& path) {
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    // GetFullPathNameW returns the length without the NUL when the path fits, and the size needed
    // including the NUL when it does not. So n < size means success; otherwise the buffer grows to
    // n + 1 and the call repeats, up to four times.
    std::wstring buffer(MAX_PATH + 1, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (n == 0) return Unexpected(IoError::last_os_error());
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(static_cast<std::size_t>(n) + 1);
    }
    return Unexpected(IoError::from_kind(IoErrorKind::Other, "full path name kept growing"));
}

}  // namespace

std::u16string place_below(std::u16string_view base, std::u16string_view relative) {
    std::u16string place(base);
    if (!place.empty() && place.back() != u'\\' && place.back() != u'/') place.push_back(u'\\');
    place.append(relative);
    return place;
}

bool final_path_is(std::u16string_view final_path, std::u16string_view place) {
    // No short-name resolver: final paths hold long names, and so do the names a listing gives.
    return !place.empty() && wp::path_keys_equal(final_path, place);
}

IoError unreported_link_error() {
    return IoError::from_kind(IoErrorKind::FilesystemLoop, "the entry was reached through a link");
}

void mark_unreported_link(EntryFacts& facts) noexcept {
    facts.type = EntryType::Link;
    facts.attributes |= kAttributeReparsePoint;
    // The tag is cleared, so nothing treats the entry as a reparse point it could remove.
    facts.reparse_tag = 0;
}

Result<EntryFacts, IoError> facts_at_place(void* handle, std::uint64_t volume, std::u16string_view place) {
    auto facts = facts_of_handle(static_cast<HANDLE>(handle));
    // Errors, and attributes that cannot hide a link, return at once with no final-path query.
    if (!facts || !attributes_need_checking(facts->attributes)) return facts;
    // Lying on another volume is enough to mark the entry, with no final-path query.
    if (facts->identity.volume != volume) {
        mark_unreported_link(*facts);
        return facts;
    }
    auto final_path = final_path_of_handle(handle);
    if (!final_path) return Unexpected(final_path.error());
    if (!final_path_is(*final_path, place)) mark_unreported_link(*facts);
    return facts;
}

Result<void, IoError> check_place_of_path(const std::filesystem::path& path, PathRead read, EntryFacts& facts) {
    if (!runs_under_wine()) return {};
    // A path read of the attributes already marks a Wine link to a directory, so directories are
    // checked only when the facts came from a handle.
    const bool check = is_plain_file(facts) || (read == PathRead::handle && is_plain_directory(facts));
    if (!check) return {};
    auto full = full_path(path);
    if (!full) return Unexpected(full.error());
    const std::u16string full_units = to_u16(*full);
    std::u16string_view units = full_units;
    while (units.size() > 1 && (units.back() == u'\\' || units.back() == u'/')) units.remove_suffix(1);
    // A volume or share root is reached through nothing.
    if (!wp::path_has_parent(units)) return {};
    auto entry = read_entry_place(path);
    if (!entry) return Unexpected(entry.error());
    // Where no ancestor is a link either, the final path is the path itself; otherwise the entry
    // must continue its parent's final path.
    if (final_path_is(entry->final_path, units)) return {};
    const std::vector<std::u16string> ancestors = wp::path_ancestors(units);
    // The parent is resolved by name, as the system resolves it, so any link above the entry is
    // followed to find the place the entry must continue.
    auto parent_final = final_path_name(ancestors[1]);
    if (!parent_final) return Unexpected(parent_final.error());
    const std::filesystem::path name = path_from_units(units).filename();
    if (!final_path_is(entry->final_path, place_below(*parent_final, path_units(name)))) mark_unreported_link(facts);
    return {};
}

Result<EntryPlace, IoError> read_entry_place(const std::filesystem::path& path) {
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    const UniqueKernelHandle handle(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                nullptr, OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) return Unexpected(IoError::last_os_error());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.get(), &info)) return Unexpected(IoError::last_os_error());
    EntryPlace entry;
    entry.attributes = info.dwFileAttributes;
    entry.volume = info.dwVolumeSerialNumber;
    // Attributes that cannot hide a link leave final_path empty.
    if (!attributes_need_checking(entry.attributes)) return entry;
    auto final_path = final_path_of_handle(handle.get());
    if (!final_path) return Unexpected(final_path.error());
    entry.final_path = std::move(*final_path);
    return entry;
}

bool entry_lies_below(const EntryPlace& entry, const EntryPlace& root, std::wstring_view relative) {
    // An empty relative path would name the root itself, and an empty root final path has no
    // place, so either makes the result false.
    return entry.volume == root.volume && !root.final_path.empty() && !relative.empty() &&
           final_path_is(entry.final_path, place_below(root.final_path, to_u16(relative)));
}

std::wstring_view walk_path_below_root(std::wstring_view path, std::wstring_view root) noexcept {
    // Only the lengths are compared, and the leading root.size() units are dropped as they stand.
    // Path C:\a\b\c with root C:\a gives b\c, and a path shorter than the root gives an empty
    // view.
    if (path.size() < root.size()) return {};
    std::wstring_view rest = path.substr(root.size());
    while (!rest.empty() && (rest.front() == L'\\' || rest.front() == L'/')) rest.remove_prefix(1);
    return rest;
}

}  // namespace sorrelbay::platform::win
