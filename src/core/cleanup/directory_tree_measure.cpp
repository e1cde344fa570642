/*
 * Measures the bytes and file count under a path without following links. It walks the directory
 * tree depth-first with an explicit stack of Level frames, and reads names in batches through a
 * DeletionFileSystem. Files pass through the optional matcher and accept filters before they are
 * counted, while skip prunes any path before it is examined. Links, special entries, entries with
 * refused attributes, and directories that fail to open, list or match their stat identity raise
 * skipped_count instead. Once the stack grows past the open-directory window, a deep frame's
 * remaining names are read in full and its handle is released. That frame is reopened by path on
 * return and must keep its identity.
 */
#include "core/cleanup/directory_tree_measure.hpp"

#include <memory>
#include <vector>

#include "core/filesystem/permanent_delete.hpp"
#include "core/filesystem/staging_names.hpp"
#include "core/util/saturating.hpp"

namespace sorrelbay::core::cleanup {

using platform::DeletionFacts;
using platform::EntryType;

// Each counter saturates independently, so totals summed from many subtrees stay at the maximum
// rather than wrapping.
void DirectoryTreeMeasure::add(const DirectoryTreeMeasure& other) noexcept {
    util::saturating_accumulate(bytes, other.bytes);
    util::saturating_accumulate(file_count, other.file_count);
    util::saturating_accumulate(skipped_count, other.skipped_count);
}

namespace {

// At most this many directories stay open; the names still to visit in a directory above them
// are read in full first, so it never has to be listed twice.
inline constexpr std::size_t kOpenDirectoryWindow = 48;
// The number of names asked of a lister per next_batch call.
inline constexpr std::size_t kNameBatch = 0x2000;

// Such entries are never read or descended into; callers count each one as skipped.
bool unreadable(const DeletionFacts& facts) {
    return (facts.attributes & filesystem::kRefusedDeletionAttributes) != 0 || facts.type == EntryType::Link ||
           facts.type == EntryType::Special;
}

// One open directory on the walk. names holds the current batch, or the whole remainder once
// drained; pos is the next name to visit.
struct Level {
    platform::DirectoryHandle dir;
    std::filesystem::path path;
    std::unique_ptr<platform::DirectoryLister> lister;  // none once drained
    std::vector<std::filesystem::path> names;
    std::size_t pos = 0;
    // False after the handle has been released for the window; identity stays in dir for the
    // reopen check.
    bool open = true;
};

}  // namespace

// Measures against the real file system; the overload below takes any DeletionFileSystem.
DirectoryTreeMeasure measure_matching_directory_tree(const std::filesystem::path& root,
                                                     const std::filesystem::path& path, const MeasureMatcher& matcher,
                                                     const MeasureAccept& accept, const MeasureSkip& skip) {
    return measure_matching_directory_tree(platform::system_deletion_file_system(), root, path, matcher, accept, skip);
}

DirectoryTreeMeasure measure_matching_directory_tree(platform::DeletionFileSystem& fs,
                                                     const std::filesystem::path& root,
                                                     const std::filesystem::path& path, const MeasureMatcher& matcher,
                                                     const MeasureAccept& accept, const MeasureSkip& skip) {
    DirectoryTreeMeasure total;
    // Both filters are optional; an empty function lets every file through. Only the matcher sees
    // root.
    auto take_file = [&](const std::filesystem::path& file, const DeletionFacts& facts) {
        if (matcher && !matcher(root, file, facts)) return;
        if (accept && !accept(file, facts)) return;
        util::saturating_accumulate(total.bytes, facts.size);
        util::saturating_accumulate(total.file_count, 1);
    };

    // A skipped or unstattable root returns all zeros, with skipped_count also zero.
    if (skip && skip(path)) return total;
    auto facts = fs.stat_path(path);
    if (!facts) return total;
    if (unreadable(*facts)) {
        total.skipped_count = 1;
        return total;
    }
    // A plain file root is measured on its own with no directory walk.
    if (facts->type == EntryType::File) {
        take_file(path, *facts);
        return total;
    }

    std::vector<Level> stack;
    {
        auto dir = fs.open_directory_no_follow(path);
        auto lister = dir ? fs.list_directory(*dir) : Unexpected(dir.error());
        if (!dir || !lister) {
            total.skipped_count = 1;
            return total;
        }
        stack.push_back(Level{std::move(*dir), path, std::move(*lister), {}, 0, true});
    }

    while (!stack.empty()) {
        Level& top = stack.back();
        // Refills the batch once it is spent. A frame without a lister has already drained its
        // names, so it is finished.
        if (top.pos == top.names.size()) {
            if (!top.lister) {
                stack.pop_back();
                continue;
            }
            auto batch = top.lister->next_batch(kNameBatch);
            // A failed batch is counted once and ends that directory's walk; its unvisited entries
            // are lost.
            if (!batch) {
                // An entry that cannot be read; the listing ends there.
                util::saturating_accumulate(total.skipped_count, 1);
                stack.pop_back();
                continue;
            }
            if (batch->empty()) {
                stack.pop_back();
                continue;
            }
            top.names = std::move(*batch);
            top.pos = 0;
        }
        // A mismatched identity means the path now names something else, so the frame is dropped
        // as skipped rather than read.
        if (!top.open) {
            // Reopened on the way back, by its path: it must be the plain directory it was.
            auto dir = fs.open_directory_no_follow(top.path);
            if (!dir || dir->identity != top.dir.identity) {
                util::saturating_accumulate(total.skipped_count, 1);
                stack.pop_back();
                continue;
            }
            top.dir = std::move(*dir);
            top.open = true;
        }
        // Copied, because top becomes invalid when the push below reallocates the stack.
        const std::filesystem::path name = top.names[top.pos++];
        // Staging entries are passed over without counting them as skipped.
        if (filesystem::is_staging_name(name)) continue;
        const std::filesystem::path child = top.path / name;
        if (skip && skip(child)) continue;
        auto child_facts = fs.stat_at(top.dir, name);
        if (!child_facts) continue;  // its own metadata unreadable: left out, not counted
        if (unreadable(*child_facts)) {
            util::saturating_accumulate(total.skipped_count, 1);
            continue;
        }
        if (child_facts->type == EntryType::File) {
            take_file(child, *child_facts);
            continue;
        }
        // Comparing the opened directory's identity with the stat catches an entry swapped between
        // stat and open.
        auto sub = fs.open_subdirectory(top.dir, name);
        if (!sub || sub->identity != child_facts->identity) {
            util::saturating_accumulate(total.skipped_count, 1);
            continue;
        }
        auto lister = fs.list_directory(*sub);
        if (!lister) {
            util::saturating_accumulate(total.skipped_count, 1);
            continue;
        }
        stack.push_back(Level{std::move(*sub), child, std::move(*lister), {}, 0, true});
        // Example: when the stack reaches 49 frames, frame 0 is drained and closed, so at most 48
        // handles stay open.
        if (stack.size() > kOpenDirectoryWindow) {
            Level& far = stack[stack.size() - 1 - kOpenDirectoryWindow];
            if (far.open) {
                // Drain its listing, then let its handles go.
                while (far.lister) {
                    auto more = far.lister->next_batch(kNameBatch);
                    if (!more) {
                        util::saturating_accumulate(total.skipped_count, 1);
                        far.lister.reset();
                        break;
                    }
                    if (more->empty()) {
                        far.lister.reset();
                        break;
                    }
                    far.names.insert(far.names.end(), std::make_move_iterator(more->begin()),
                                     std::make_move_iterator(more->end()));
                }
                // Only the handle is released; the drained names let the walk continue without
                // listing this directory again.
                far.dir.handle.reset();
                far.open = false;
            }
        }
    }
    return total;
}

}  // namespace sorrelbay::core::cleanup
