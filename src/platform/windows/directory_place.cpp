/*
 * Decides whether a directory a walk reached by name really lies where the name says, by comparing
 * its volume serial number and final path with those of the directory above. read_directory_place
 * opens the entry without following reparse points and fills a DirectoryPlace.
 * directory_lies_below joins the root's final path and the relative names with place_below and
 * compares path keys through final_path_is. walk_path_below_root supplies those relative names
 * from the walk's path text.
 */
#include "platform/windows/directory_place.hpp"

#include <windows.h>

#include "base/windows_path_identity.hpp"
#include "platform/windows/final_path.hpp"
#include "platform/windows/unique_handles_windows.hpp"
#include "platform/windows/wide_text.hpp"

namespace sorrelbay::platform::win {

namespace wp = core::windows_paths;

std::u16string place_below(std::u16string_view base, std::u16string_view relative) {
    std::u16string place(base);
    // A separator is added only after a non-empty base that lacks one: "C:\a" and "b" give
    // "C:\a\b", "C:\" and "b" give "C:\b", and an empty base gives "b" alone.
    if (!place.empty() && place.back() != u'\\' && place.back() != u'/') place.push_back(u'\\');
    place.append(relative);
    return place;
}

bool final_path_is(std::u16string_view final_path, std::u16string_view place) {
    // No short-name resolver: final paths hold long names, and so do the names a listing gives.
    return !place.empty() && wp::path_keys_equal(final_path, place);
}

IoError unreported_link_error() {
    return IoError::from_kind(IoErrorKind::FilesystemLoop, "the directory was reached through a link");
}

void mark_unreported_link(EntryFacts& facts) noexcept {
    facts.type = EntryType::Link;
    facts.attributes |= kAttributeReparsePoint;
    facts.reparse_tag = 0;
}

Result<DirectoryPlace, IoError> read_directory_place(const std::filesystem::path& path) {
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    const UniqueKernelHandle handle(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                nullptr, OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) return Unexpected(IoError::last_os_error());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.get(), &info)) return Unexpected(IoError::last_os_error());
    DirectoryPlace dir;
    dir.attributes = info.dwFileAttributes;
    dir.volume = info.dwVolumeSerialNumber;
    // An entry whose kind bits are not exactly the directory bit returns with an empty final path,
    // which saves the query for everything else.
    if ((dir.attributes & kEntryKindAttributes) != kAttributeDirectory) return dir;
    auto final_path = final_path_of_handle(handle.get());
    if (!final_path) return Unexpected(final_path.error());
    dir.final_path = std::move(*final_path);
    return dir;
}

bool directory_lies_below(const DirectoryPlace& dir, const DirectoryPlace& root, std::wstring_view relative) {
    return dir.volume == root.volume && !root.final_path.empty() && !relative.empty() &&
           final_path_is(dir.final_path, place_below(root.final_path, to_u16(relative)));
}

// Only the length of root is checked, not its text: path "C:\r\x\y" with root "C:\r" gives "x\y",
// and a path shorter than root gives an empty view.
std::wstring_view walk_path_below_root(std::wstring_view path, std::wstring_view root) noexcept {
    if (path.size() < root.size()) return {};
    std::wstring_view rest = path.substr(root.size());
    while (!rest.empty() && (rest.front() == L'\\' || rest.front() == L'/')) rest.remove_prefix(1);
    return rest;
}

}  // namespace sorrelbay::platform::win
