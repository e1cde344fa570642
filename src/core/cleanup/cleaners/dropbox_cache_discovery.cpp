/*
 * Finds Dropbox cache entries by reading each account file under the application-data folders.
 * From those files it takes the account folders, then measures every top-level entry of each
 * account's cache folder. Account files are checked for type, size, links, UTF-8 and JSON shape
 * before their paths are trusted. Any unreadable or unmeasurable part makes the whole discovery
 * incomplete rather than partial. Paths are compared through dropbox_path_key, which ignores case
 * and separator style, both for merging duplicates and for the final ordering that preview and
 * apply both depend on. The running-process check lists Dropbox's executables, with a failed
 * capture kept apart from an empty list.
 */
#include "core/cleanup/cleaners/dropbox_cache.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "core/cleanup/requests/directory_tree_measure.hpp"
#include "core/cleanup/rules/root_resolution.hpp"
#include "core/shared/path_guard.hpp"
#include "base/json/json_document.hpp"
#include "base/path_text.hpp"
#include "base/unicode_lower.hpp"
#include "base/utf.hpp"
#include "platform/plain_file.hpp"
#include "platform/followed_path_facts.hpp"

namespace sorrelbay::core::cleanup::cleaners::dropbox_cache {

namespace {

namespace fs = std::filesystem;
using project_artifacts::DiscoveryFileSystem;

// True when any of the refused attributes is set on the entry.
bool link_or_placeholder(std::uint32_t attributes) noexcept {
    return (attributes & platform::kRefusedEntryAttributes) != 0;
}

// The stable sort keeps equal keys in their input order, and unique then keeps the first of each
// run. So of "C:\Users\A" and "c:/users/a" the one given first survives.
void sort_and_merge_by_key(std::vector<fs::path>& paths) {
    std::stable_sort(paths.begin(), paths.end(),
                     [](const fs::path& a, const fs::path& b) { return dropbox_path_key(a) < dropbox_path_key(b); });
    paths.erase(std::unique(paths.begin(), paths.end(),
                            [](const fs::path& a, const fs::path& b) { return dropbox_path_key(a) == dropbox_path_key(b); }),
                paths.end());
}

// An account folder named in Dropbox's file: absolute, and written plainly. A "." or ".." step
// or a NUL would make the folder something other than what the text seems to name.
std::optional<fs::path> account_folder(const util::json::JsonContent& value) {
    if (value.kind != util::json::JsonContentKind::String || value.text.empty()) return std::nullopt;
    if (util::contains_nul(value.text)) return std::nullopt;
    fs::path folder = rules::path_from_utf8(value.text);
    if (!folder.is_absolute()) return std::nullopt;
    // relative_path drops the root, so only the steps after it are inspected.
    for (const fs::path& component : folder.relative_path()) {
        if (component == "." || component == "..") return std::nullopt;
    }
    return folder;
}

// A linear search that returns the first member with that key, so of duplicate keys only the first
// counts.
const util::json::JsonContent* member(const util::json::JsonContent& object, std::string_view name) {
    for (const auto& [key, value] : object.members) {
        if (key == name) return &value;
    }
    return nullptr;
}

// missing is only for a file that does not exist; every other problem is incomplete.
enum class AccountFileRead : std::uint8_t { missing, read, incomplete };

// Reads one account file and appends the account folders it names.
AccountFileRead read_account_file(const fs::path& file, const DiscoveryFileSystem& files, std::vector<fs::path>& out) {
    auto facts = files.entry_facts(file);
    if (!facts) {
        return facts.error().kind() == platform::IoErrorKind::NotFound ? AccountFileRead::missing
                                                                       : AccountFileRead::incomplete;
    }
    // A directory, link or placeholder where the file should be counts as incomplete, not as
    // missing.
    if ((facts->attributes & platform::kAttributeDirectory) != 0 || link_or_placeholder(facts->attributes)) {
        return AccountFileRead::incomplete;
    }
    // The reported size is checked before reading, and the read itself is capped at the same
    // limit.
    if (facts->size > kAccountFileLimit) return AccountFileRead::incomplete;
    if (!ensure_root_has_no_links(file, files.guard())) return AccountFileRead::incomplete;
    auto content = platform::read_plain_file_capped(file, kAccountFileLimit);
    if (!content || !util::is_valid_utf8(*content)) return AccountFileRead::incomplete;
    auto document = util::json::parse_json_value(*content);
    if (!document || document->kind != util::json::JsonContentKind::Object) return AccountFileRead::incomplete;
    // Only the personal and business entries are read. A file with neither still counts as read
    // but adds no folder. A present entry without a usable path spoils the whole file.
    for (std::string_view kind : {"personal", "business"}) {
        const util::json::JsonContent* account = member(*document, kind);
        if (account == nullptr) continue;
        if (account->kind != util::json::JsonContentKind::Object) return AccountFileRead::incomplete;
        const util::json::JsonContent* path = member(*account, "path");
        if (path == nullptr) return AccountFileRead::incomplete;
        auto folder = account_folder(*path);
        if (!folder) return AccountFileRead::incomplete;
        out.push_back(std::move(*folder));
    }
    return AccountFileRead::read;
}

// Measures the top-level entries of one cache folder into `out`; false when anything could not be
// read or measured whole.
bool collect_cache_entries(const fs::path& cache_folder, const util::CancellationCheck& cancellation,
                           const CleanerPathCallback& on_path, const CleanerCountCallback& on_item,
                           const DropboxSystem& system, const DiscoveryFileSystem& files,
                           std::vector<DropboxCacheCandidate>& out, bool& cancelled) {
    // The cache folder must be a plain directory with no links along its path before it is listed.
    auto facts = files.entry_facts(cache_folder);
    if (!facts || !platform::is_plain_directory(*facts)) return false;
    if (!ensure_root_has_no_links(cache_folder, files.guard())) return false;
    auto listing = files.list_directory(cache_folder);
    if (!listing) return false;
    platform::DeletionFileSystem& deletion = system.deletion ? *system.deletion : platform::system_deletion_file_system();
    for (const fs::path& name : listing->names) {
        // Cancellation returns true with the flag set, so the caller can tell a stop from a
        // failure.
        if (util::is_cancellation_requested(cancellation)) {
            cancelled = true;
            return true;
        }
        // Names used for deletion staging are passed over, so a leftover from an earlier delete is
        // not offered again.
        if (project_artifacts::is_deletion_staging_name(util::path_text_lossy(name))) continue;
        const fs::path entry = cache_folder / name;
        if (on_path) on_path(entry);
        auto entry_facts = files.entry_facts(entry);
        // A link or placeholder inside the cache makes the whole folder fail rather than being
        // skipped.
        if (!entry_facts || link_or_placeholder(entry_facts->attributes)) return false;
        const DirectoryTreeMeasure measured = measure_matching_directory_tree(deletion, entry, entry, {}, {}, {});
        if (measured.skipped_count != 0) return false;
        // An entry with no bytes and no files is not a candidate.
        if (measured.bytes == 0 && measured.file_count == 0) continue;
        if (on_item) on_item(entry, measured.file_count, measured.bytes);
        out.push_back(DropboxCacheCandidate{entry_facts->modified_unix_ms, cache_folder, entry, measured.bytes,
                                            measured.file_count});
    }
    // Listing errors are only reported after the names that could be listed have been handled.
    return !listing->entry_error;
}

}  // namespace

// Backslashes become forward slashes and the text is fully lowercased. So "C:\Dropbox" and
// "c:/dropbox" share a key.
std::string dropbox_path_key(const fs::path& path) {
    return util::unicode_full_lowercase(util::path_text_with_forward_slashes(path));
}

std::vector<fs::path> collect_dropbox_info_paths(const std::vector<fs::path>& base_folders) {
    std::vector<fs::path> out;
    out.reserve(base_folders.size());
    // One candidate info.json per application-data folder, merged when two folders share a key.
    for (const fs::path& base : base_folders) out.push_back(base / "Dropbox" / "info.json");
    sort_and_merge_by_key(out);
    return out;
}

DiscoveryOutcome discover_dropbox_cache_candidates(const util::CancellationCheck& cancellation,
                                                   const CleanerPathCallback& on_path,
                                                   const CleanerCountCallback& on_item, const DropboxSystem& system) {
    // Without the application-data folders, discovery cannot tell whether Dropbox exists, so it is
    // incomplete.
    const auto bases = system.app_data_folders ? system.app_data_folders() : std::nullopt;
    if (!bases) return Unexpected(DiscoveryMark::incomplete);
    const DiscoveryFileSystem& files = system.files ? *system.files : project_artifacts::system_discovery_file_system();

    std::vector<fs::path> accounts;
    std::size_t files_read = 0;
    for (const fs::path& info : collect_dropbox_info_paths(*bases)) {
        if (util::is_cancellation_requested(cancellation)) return Unexpected(DiscoveryMark::cancelled);
        switch (read_account_file(info, files, accounts)) {
            case AccountFileRead::missing: continue;
            // One bad account file aborts discovery rather than yielding a partial list.
            case AccountFileRead::incomplete: return Unexpected(DiscoveryMark::incomplete);
            case AccountFileRead::read: ++files_read; break;
        }
    }
    // No account file found at all means Dropbox is absent. Files that name no folder at all mean
    // discovery is incomplete.
    if (files_read == 0) return Unexpected(DiscoveryMark::noDropbox);
    if (accounts.empty()) return Unexpected(DiscoveryMark::incomplete);
    sort_and_merge_by_key(accounts);

    std::vector<DropboxCacheCandidate> candidates;
    std::set<std::string> seen;
    for (const fs::path& account : accounts) {
        if (util::is_cancellation_requested(cancellation)) return Unexpected(DiscoveryMark::cancelled);
        const fs::path cache_folder = account / fs::path(kCacheFolderName);
        // A cache folder whose key was already handled is skipped, so no entry is measured twice.
        if (!seen.insert(dropbox_path_key(cache_folder)).second) continue;
        // An account without a cache folder contributes nothing.
        if (!platform::read_followed_path_facts(cache_folder)) continue;
        if (on_path) on_path(cache_folder);
        bool cancelled = false;
        if (!collect_cache_entries(cache_folder, cancellation, on_path, on_item, system, files, candidates, cancelled)) {
            return Unexpected(DiscoveryMark::incomplete);
        }
        if (cancelled) return Unexpected(DiscoveryMark::cancelled);
    }
    // Largest first, with ties ordered by path key. For example, 500 bytes comes before 200, and
    // two 200-byte entries are ordered by their lowercased paths. Apply compares lists position by
    // position, so this order has to be reproducible.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const DropboxCacheCandidate& a, const DropboxCacheCandidate& b) {
                         if (a.bytes != b.bytes) return a.bytes > b.bytes;
                         return dropbox_path_key(a.path) < dropbox_path_key(b.path);
                     });
    return candidates;
}

std::optional<std::vector<std::string>> running_dropbox_processes() {
    return running_dropbox_processes(applications::capture_running_process_index_uncancellable);
}

std::optional<std::vector<std::string>> running_dropbox_processes(
    const std::function<Result<applications::RunningProcessIndex, std::string>()>& capture) {
    auto index = capture();
    // A failed capture gives nullopt, meaning unknown, while an empty list means no Dropbox
    // process is running.
    if (!index) return std::nullopt;
    const std::vector<std::string> names{"Dropbox.exe", "DropboxUpdate.exe"};
    return applications::filter_running_executables(*index, names);
}

}  // namespace sorrelbay::core::cleanup::cleaners::dropbox_cache
