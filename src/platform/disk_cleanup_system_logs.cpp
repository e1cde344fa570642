/*
 * Finds and deletes old log-like files under three fixed folders of the Windows directory, never
 * following a link. The walk goes depth-first with an explicit stack and reopens each directory
 * without following links. It checks that the directory is the one its parent listed, and it
 * counts everything it could not look at as skipped. Each candidate records the identity of its
 * directory and its size. The purge compares these again and applies the candidate rule a second
 * time before deleting by name relative to the reopened directory.
 */
#include "platform/disk_cleanup_system_logs.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "base/saturating.hpp"
#include "base/text_rules.hpp"
#include "base/utf.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::platform {

namespace {

constexpr std::uint32_t kAttributeReadOnly = 0x1;
constexpr std::uint32_t kReparseTagNameSurrogate = 0x20000000;
constexpr std::size_t kListingBatch = 256;

// Matched without regard to case, against the extension text with no dot.
constexpr std::array<std::string_view, 12> kLogExtensions{"bak", "cab", "dmp", "err", "etl", "lo_",
                                                          "log", "old", "out", "tmp", "txt", "xml"};

// The extension without its dot, when it is valid Unicode.
std::optional<std::string> extension_text(const std::filesystem::path& path) {
    const std::filesystem::path extension = path.filename().extension();
    const auto& native = extension.native();
    // By the standard library's rule a name such as ".log" has no extension, so a file with only a
    // leading dot is never a candidate.
    if (native.size() < 2) return std::nullopt;  // no extension, or a name ending in a dot
#if defined(_WIN32)
    // The leading dot is one UTF-16 unit, so it is skipped before the strict conversion, which
    // refuses unpaired surrogates.
    return util::utf16_to_utf8_strict(std::u16string_view(reinterpret_cast<const char16_t*>(native.data()) + 1,
                                                          native.size() - 1));
#else
    std::string text = native.substr(1);
    if (!util::is_valid_utf8(text)) return std::nullopt;
    return text;
#endif
}

// A reparse point of any tag, or an entry typed as a link, counts as a link for the walk and the
// purge.
bool is_link(const EntryFacts& facts) {
    return (facts.attributes & kAttributeReparsePoint) != 0 || facts.type == EntryType::Link;
}

// A directory waiting on the walk stack, with its depth below its root (the root itself is 0).
struct PendingDirectory {
    std::filesystem::path path;
    std::uint64_t depth = 0;
    // The identity its parent's listing showed; none for a root.
    std::optional<EntryIdentity> expected;
};

}  // namespace

bool is_system_log_candidate(const std::filesystem::path& path, const EntryFacts& facts,
                             std::uint64_t now_unix_ms) {
    // Read-only files and anything marked as a directory are never candidates.
    if ((facts.attributes & (kAttributeReadOnly | kAttributeDirectory)) != 0) return false;
    // Here only reparse points whose tag has the kReparseTagNameSurrogate bit are refused; the
    // walk and purge also refuse every reparse point through `is_link`.
    if ((facts.attributes & kAttributeReparsePoint) != 0 && (facts.reparse_tag & kReparseTagNameSurrogate) != 0) {
        return false;
    }
    const auto extension = extension_text(path);
    // The extension must be exactly three Unicode scalars, so "app.LOG" and "x.lo_" pass while
    // "x.logs" and "x.lg" fail.
    if (!extension || util::utf8_scalar_count(*extension) != 3) return false;
    bool listed = false;
    for (const auto known : kLogExtensions) listed = listed || util::ascii_equals_ignore_case(*extension, known);
    if (!listed) return false;
    // An unknown time, or one later than now, is refused rather than letting the subtraction below
    // wrap; after that the file must be at least the minimum age old.
    if (!facts.modified_unix_ms || *facts.modified_unix_ms > now_unix_ms) return false;
    return now_unix_ms - *facts.modified_unix_ms >= kSystemLogMinimumAgeMs;
}

SystemLogEnumeration collect_system_log_candidates(const Result<std::filesystem::path, std::string>& windows_directory,
                                                   DeletionFileSystem& fs, std::uint64_t now_unix_ms,
                                                   const util::CancellationCheck& cancellation) {
    // Without a Windows directory, its failure text is the enumeration result.
    if (!windows_directory) return windows_directory.error();
    const std::array<std::filesystem::path, 3> roots{*windows_directory / "Panther", *windows_directory / "Logs",
                                                     *windows_directory / "System32" / "LogFiles"};
    SystemLogCandidates found;
    const auto skip = [&found] { util::saturating_accumulate(found.skipped_count, 1); };
    for (const auto& root : roots) {
        if (util::is_cancellation_requested(cancellation)) return SystemLogWalkCancelled{};
        auto root_facts = fs.stat_path(root);
        // A missing root is normal and not counted; any other error reading it is one skip.
        if (!root_facts) {
            if (root_facts.error().kind() != IoErrorKind::NotFound) skip();
            continue;
        }
        // The root must be a directory both by type and by attribute, and not a link.
        if (root_facts->type != EntryType::Directory || (root_facts->attributes & kAttributeDirectory) == 0 ||
            is_link(*root_facts)) {
            skip();
            continue;
        }
        // Only roots actually walked count; a root_count of 0 is what makes the scan
        // NotApplicable.
        util::saturating_accumulate(found.root_count, 1);

        std::vector<PendingDirectory> stack{{root, 0, std::nullopt}};
        while (!stack.empty()) {
            if (util::is_cancellation_requested(cancellation)) return SystemLogWalkCancelled{};
            const PendingDirectory current = std::move(stack.back());
            stack.pop_back();
            // Reopened by its path, so it must still be the plain directory its parent listed: a
            // directory swapped for another (through a link above it) is not walked, and nothing
            // found in it could become a candidate.
            auto dir = fs.open_directory_no_follow(current.path);
            if (!dir || (current.expected && dir->identity != *current.expected)) {
                skip();
                continue;
            }
            auto lister = fs.list_directory(*dir);
            if (!lister) {
                skip();
                continue;
            }
            for (;;) {
                // Names come 256 at a time; an empty batch marks the end of the listing.
                auto batch = (*lister)->next_batch(kListingBatch);
                if (!batch) {
                    skip();  // the listing cannot go on after a failed read
                    break;
                }
                if (batch->empty()) break;
                for (const auto& name : *batch) {
                    auto facts = fs.stat_at(*dir, name);
                    if (!facts || is_link(*facts) || facts->type == EntryType::Special) {
                        skip();
                        continue;
                    }
                    if (facts->type == EntryType::Directory) {
                        // Subdirectories are walked only down to kSystemLogMaximumDepth. With a
                        // limit of D, directories at depth D are listed, and a directory found
                        // inside one of them counts as one skip.
                        if (current.depth < kSystemLogMaximumDepth) {
                            stack.push_back({current.path / name, current.depth + 1, facts->identity});
                        } else {
                            skip();
                        }
                        continue;
                    }
                    if (is_system_log_candidate(name, *facts, now_unix_ms)) {
                        // The identity of the open directory is kept so the purge can refuse a
                        // directory replaced since the walk.
                        found.candidates.push_back({current.path / name, facts->size, dir->identity});
                    }
                }
            }
        }
    }
    return found;
}

// Gone means the file or its directory no longer exists, which is not a failure; a changed or
// unsafe entry is Failed and is left in place.
SystemLogPurgeOutcome purge_system_log_candidate(DeletionFileSystem& fs, const SystemLogCandidate& candidate,
                                                 std::uint64_t now_unix_ms) {
    const auto name = candidate.path.filename();
    auto dir = fs.open_directory_no_follow(candidate.path.parent_path());
    if (!dir) {
        return dir.error().kind() == IoErrorKind::NotFound ? SystemLogPurgeOutcome::Gone
                                                           : SystemLogPurgeOutcome::Failed;
    }
    // A directory swapped in since the walk (or a link put in place of an ancestor) is another one.
    if (dir->identity != candidate.directory_identity) return SystemLogPurgeOutcome::Failed;
    auto facts = fs.stat_at(*dir, name);
    if (!facts) {
        return facts.error().kind() == IoErrorKind::NotFound ? SystemLogPurgeOutcome::Gone
                                                             : SystemLogPurgeOutcome::Failed;
    }
    // The rule is checked again at purge time with the current clock, and the size must still
    // equal the one measured, so a file that grew or changed type is left alone.
    if (is_link(*facts) || facts->type != EntryType::File || !is_system_log_candidate(name, *facts, now_unix_ms) ||
        facts->size != candidate.size) {
        return SystemLogPurgeOutcome::Failed;
    }
    auto deleted = fs.delete_file_at(*dir, name);
    if (deleted) return SystemLogPurgeOutcome::Deleted;
    // A file removed between the stat and the delete counts as Gone, not Failed.
    return deleted.error().kind() == IoErrorKind::NotFound ? SystemLogPurgeOutcome::Gone
                                                           : SystemLogPurgeOutcome::Failed;
}

}  // namespace sorrelbay::platform
