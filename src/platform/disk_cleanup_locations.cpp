/*
 * Derives the system volume root from the Windows directory and probes that volume for a
 * Windows.old directory. A root is produced only for an absolute local drive path, plain or
 * verbatim, with a root after its prefix. It is returned as the upper-case drive letter followed
 * by ":\". The probe reads the entry's facts and maps each outcome to a state and a short reason
 * word.
 */
#include "platform/disk_cleanup_locations.hpp"

#include "base/windows_path_shape.hpp"

namespace sorrelbay::platform {

namespace wp = core::windows_paths;

Result<std::string, std::string> system_volume_root_of(std::string_view windows_directory) {
    const auto components = wp::split_path_components(windows_directory);
    if (components.empty() || components.front().kind != wp::ComponentKind::Prefix) {
        return Unexpected(std::string("Windows system directory is not absolute"));
    }
    const auto prefix = wp::parse_path_prefix(windows_directory);
    if (!prefix) return Unexpected(std::string("Windows system directory is not absolute"));
    if (prefix->form != wp::PrefixForm::Disk && prefix->form != wp::PrefixForm::VerbatimDisk) {
        return Unexpected(std::string("Windows system directory is not on a local drive"));
    }
    // A drive-relative path such as "C:Windows" has no Root component after its prefix and is
    // rejected.
    if (components.size() < 2 || components[1].kind != wp::ComponentKind::Root || prefix->first.empty()) {
        return Unexpected(std::string("Windows system directory has no drive root"));
    }
    char letter = prefix->first.front();
    // Lower case is folded, so "c:\Windows" gives "C:\".
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    std::string root(1, letter);
    root += ":\\";
    return root;
}

WindowsOldProbe probe_windows_old(const Result<std::string, std::string>& volume_root, DeletionFileSystem& fs) {
    if (!volume_root) return {WindowsOldState::Unavailable, "volumeUnavailable"};
    // The root already ends with a backslash, so plain concatenation gives "C:\Windows.old".
    const std::string text = *volume_root + "Windows.old";
    // Built from the text's UTF-8 code units, so the path keeps the text as UTF-8.
    const std::filesystem::path path(std::u8string(text.begin(), text.end()));
    auto facts = fs.stat_path(path);
    if (!facts) {
        if (facts.error().kind() == IoErrorKind::NotFound) return {WindowsOldState::Absent, {}};
        // A permission error still shows the entry exists, so it is reported present with
        // restricted access.
        if (facts.error().kind() == IoErrorKind::PermissionDenied) {
            return {WindowsOldState::Present, "accessRestricted"};
        }
        return {WindowsOldState::Unavailable, "probeFailed"};
    }
    const bool directory = (facts->attributes & kAttributeDirectory) != 0;
    const bool reparse = (facts->attributes & kAttributeReparsePoint) != 0;
    // Only a real directory counts; a link or junction to one carries the reparse bit and, like a
    // file, is reported Unavailable.
    if (directory && !reparse && facts->type == EntryType::Directory) {
        return {WindowsOldState::Present, "directoryPresent"};
    }
    return {WindowsOldState::Unavailable, "unexpectedEntryType"};
}

}  // namespace sorrelbay::platform
