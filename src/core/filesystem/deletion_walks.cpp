#include "core/filesystem/deletion_walks.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/filesystem/permanent_delete.hpp"
#include "core/filesystem/staging_names.hpp"
#include "base/saturating.hpp"
#include "platform/build_target.hpp"

namespace sorrelbay::core::filesystem {

using platform::EntryFacts;
using platform::DeletionFileSystem;
using platform::DirectoryHandle;
using platform::EntryType;
using platform::EntryIdentity;
using platform::IoError;

void WalkRecord::add_deleted_file(const EntryFacts& facts) {
    removed_any = true;
    util::saturating_accumulate(items, 1);
    util::saturating_accumulate(bytes, linked.bytes_to_count(facts.identity, facts.size, facts.link_count));
}

void WalkRecord::add_kept(bool staging_name, std::string_view reason,
                          const std::function<std::filesystem::path()>& path) {
    util::saturating_accumulate(staging_name ? staging_names_kept : specials_kept, 1);
    if (kept.size() < kListedKeptEntryLimit) kept.push_back(KeptEntry{path(), reason});
}

void WalkRecord::add(WalkRecord&& other) {
    util::saturating_accumulate(bytes, other.bytes);
    util::saturating_accumulate(items, other.items);
    util::saturating_accumulate(specials_kept, other.specials_kept);
    util::saturating_accumulate(staging_names_kept, other.staging_names_kept);
    for (auto& entry : other.kept) {
        if (kept.size() == kListedKeptEntryLimit) break;
        kept.push_back(std::move(entry));
    }
    removed_any = removed_any || other.removed_any;
    linked.absorb(std::move(other.linked), [this](const auto& file) { util::saturating_accumulate(bytes, file.size); });
}

namespace {

inline constexpr std::string_view kStagedItemChanged = "a directory changed identity during deletion";

Unexpected<WalkFailure> fail(std::string_view text) { return Unexpected(WalkFailure{std::string(text), std::nullopt}); }
Unexpected<WalkFailure> fail(const IoError& error) { return Unexpected(WalkFailure{error.display(), error}); }

bool refused(const EntryFacts& facts) {
    return (facts.attributes & platform::kRefusedEntryAttributes) != 0 || facts.type == EntryType::Link;
}

bool cancelled(const util::CancellationCheck& check) { return check && check(); }

// A link the whole-directory mode removes itself: a symbolic link (on windows also a junction),
// never a cloud placeholder, another kind of reparse point or (linux) the mount point of another
// file system, which stop the deletion instead.
bool removable_link(const EntryFacts& facts) {
    if (facts.type != EntryType::Link || (facts.attributes & kPlaceholderAttributes) != 0) return false;
    if (facts.reparse_tag == platform::kReparseTagSymlink) return true;
    return platform::kWindowsTarget && facts.reparse_tag == platform::kReparseTagMountPoint;
}

// How a walk treats what it meets.
struct WalkStyle {
    // Directories that were empty when listed are removed too, and cancellation is checked again
    // before each removal (the tree walk); otherwise they stay, with their ancestors.
    bool tree = false;
    // Large batches are spread over workers.
    bool parallel = false;
    std::string_view cancelled_text;
    std::string_view link_text;
    // A symbolic link or junction met below the top is removed itself, never followed (the
    // whole-directory mode); otherwise any link stops the walk.
    bool remove_links = false;
    // Why an entry was left in place.
    std::string_view special_kept_text;
    std::string_view staging_kept_text;
};

// Where a walk's entries lie below the deleted item: under `prefix`, through the names of the
// frames from `first_frame` on. The walk of the item starts at frame 1 (frame 0 is the staged
// item, whose staged name is not where the user finds it); a worker's walk of one entry of a
// batch starts at frame 0, under the batch's directory.
struct BelowItem {
    std::filesystem::path prefix;
    std::size_t first_frame = 1;
};

// A staging name the listing returned may be a staging directory that a deletion has removed
// since: only a definite "not found" says it is gone. Never opened, entered or deleted.
void keep_staging_name(DeletionFileSystem& fs, const DirectoryHandle& dir, const std::filesystem::path& name,
                       WalkRecord& record, std::string_view reason,
                       const std::function<std::filesystem::path()>& path) {
    auto facts = fs.stat_at(dir, name);
    if (!facts && facts.error().kind() == platform::IoErrorKind::NotFound) return;
    record.add_kept(true, reason, path);
}

struct Frame : WalkFrame {
    bool all_removed = true;

    explicit Frame(WalkFrame&& opened) : WalkFrame(std::move(opened)) {}
};

Unexpected<WalkFailure> frame_failed(const FrameFailure& failure, const WalkStyle& style) {
    if (failure.io) return fail(*failure.io);
    return fail(style.link_text);
}

// Removes a finished directory from its parent, after checking that the name still holds it.
Result<void, WalkFailure> remove_finished(DeletionFileSystem& fs, const DirectoryHandle& parent,
                                          const std::filesystem::path& name, const EntryIdentity& identity) {
    auto now = fs.stat_at(parent, name);
    if (!now) return fail(now.error());
    if (now->identity != identity || now->type != EntryType::Directory) return fail(kStagedItemChanged);
    if (auto removed = fs.remove_directory_at(parent, name); !removed) return fail(removed.error());
    return {};
}

Result<void, WalkFailure> delete_counted_file(DeletionFileSystem& fs, const DirectoryHandle& dir,
                                              const std::filesystem::path& name, const EntryFacts& facts,
                                              WalkRecord& record) {
    if (auto deleted = fs.delete_file_at(dir, name); !deleted) return fail(deleted.error());
    record.add_deleted_file(facts);
    return {};
}

// Removes a link itself through its directory's handle: the link is opened without being followed
// (a file link as a file, a directory link or junction as a directory), so its target is never
// reached. A link swapped for something else since it was read is refused by the call or, being
// below the staged item, is the item's own to delete.
Result<void, WalkFailure> remove_link(DeletionFileSystem& fs, const DirectoryHandle& dir,
                                      const std::filesystem::path& name, const EntryFacts& facts) {
    auto removed = (facts.attributes & kDirectoryAttribute) != 0 ? fs.remove_directory_at(dir, name)
                                                                 : fs.delete_file_at(dir, name);
    if (!removed) return fail(removed.error());
    return {};
}

struct BatchOutcome {
    bool handled = false;  // false: too few processors, the caller walks the batch in place
    bool all_removed = true;
};

Result<BatchOutcome, WalkFailure> delete_contents_batch_in_parallel(DeletionFileSystem& fs,
                                                                    const DirectoryHandle& dir,
                                                                    const std::filesystem::path& below_item,
                                                                    const std::vector<std::filesystem::path>& batch,
                                                                    const util::CancellationCheck& check,
                                                                    WalkRecord& record);

// The walk of both modes: deletes what the style allows of the entry `name` of `dir`, and
// reports whether the entry itself went.
Result<bool, WalkFailure> walk_entry(DeletionFileSystem& fs, const DirectoryHandle& dir,
                                     const std::filesystem::path& name, const std::optional<EntryIdentity>& expected,
                                     const util::CancellationCheck& check, WalkRecord& record,
                                     const WalkStyle& style, const BelowItem& where) {
    if (cancelled(check)) return fail(style.cancelled_text);
    auto facts = fs.stat_at(dir, name);
    if (!facts) return fail(facts.error());
    if (refused(*facts)) return fail(style.link_text);
    if (expected && facts->identity != *expected) return fail(kStagedItemChanged);
    if (facts->type == EntryType::Special) {
        record.add_kept(false, style.special_kept_text, [&] {
            return where.first_frame == 0 ? walk_child_path(where.prefix, name) : where.prefix;
        });
        return false;
    }
    if (facts->type == EntryType::File) {
        if (auto deleted = delete_counted_file(fs, dir, name, *facts, record); !deleted) {
            return Unexpected(std::move(deleted.error()));
        }
        return true;
    }

    std::vector<Frame> stack;
    // The path below the item of an entry of the top frame, for the kept entries.
    const auto below_item = [&](const std::filesystem::path& child) {
        return walk_child_path(walk_frames_path(where.prefix, stack, stack.size(), where.first_frame), child);
    };
    {
        auto root = open_walk_frame(fs, dir, name, facts->identity);
        if (!root) return frame_failed(root.error(), style);
        stack.emplace_back(std::move(*root));
    }
    bool root_removed = false;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.pos == top.names.size()) {
            auto more = refill_walk_frame(top);
            if (!more) return fail(more.error());
            if (*more) {
                if (style.parallel && top.names.size() >= kParallelBatchThreshold) {
                    const auto here = walk_frames_path(where.prefix, stack, stack.size(), where.first_frame);
                    auto outcome = delete_contents_batch_in_parallel(fs, top.dir, here, top.names, check, record);
                    if (!outcome) return Unexpected(std::move(outcome.error()));
                    if (outcome->handled) {
                        if (!outcome->all_removed) top.all_removed = false;
                        top.pos = top.names.size();
                    }
                }
                continue;
            }
            // The listing is exhausted. A contents walk keeps a directory that was empty when it
            // was first listed, and so its ancestors.
            const bool remove = top.all_removed && (style.tree || top.listed_any);
            if (remove && style.tree && cancelled(check)) return fail(style.cancelled_text);
            if (WalkFrame* below = frame_below_top(stack)) {
                if (auto reopened = reopen_walk_frame(fs, *below, top); !reopened) {
                    return frame_failed(reopened.error(), style);
                }
            }
            const std::filesystem::path finished = std::move(top.name);
            const EntryIdentity identity = top.dir.identity;
            // Closed before removal: windows keeps an open directory pending deletion.
            stack.pop_back();
            const DirectoryHandle& parent = stack.empty() ? dir : stack.back().dir;
            if (remove) {
                if (auto removed = remove_finished(fs, parent, finished, identity); !removed) {
                    return Unexpected(std::move(removed.error()));
                }
                record.removed_any = true;
            }
            if (stack.empty()) {
                root_removed = remove;
            } else if (!remove) {
                stack.back().all_removed = false;
            }
            continue;
        }
        const std::filesystem::path child = std::move(top.names[top.pos++]);
        if (cancelled(check)) return fail(style.cancelled_text);
        if (is_staging_name(child)) {
            keep_staging_name(fs, top.dir, child, record, style.staging_kept_text, [&] { return below_item(child); });
            top.all_removed = false;
            continue;
        }
        auto child_facts = fs.stat_at(top.dir, child);
        if (!child_facts) return fail(child_facts.error());
        if (style.remove_links && removable_link(*child_facts)) {
            if (auto removed = remove_link(fs, top.dir, child, *child_facts); !removed) {
                return Unexpected(std::move(removed.error()));
            }
            record.removed_any = true;
            continue;
        }
        if (refused(*child_facts)) return fail(style.link_text);
        if (child_facts->type == EntryType::Special) {
            record.add_kept(false, style.special_kept_text, [&] { return below_item(child); });
            top.all_removed = false;
            continue;
        }
        if (child_facts->type == EntryType::File) {
            if (auto deleted = delete_counted_file(fs, top.dir, child, *child_facts, record); !deleted) {
                return Unexpected(std::move(deleted.error()));
            }
            continue;
        }
        auto frame = open_walk_frame(fs, top.dir, child, child_facts->identity);
        if (!frame) return frame_failed(frame.error(), style);
        stack.emplace_back(std::move(*frame));  // `top` is not used after this
        if (WalkFrame* far = frame_leaving_window(stack)) {
            if (auto closed = close_walk_frame(*far); !closed) return fail(closed.error());
        }
    }
    return root_removed;
}

WalkStyle tree_style() {
    return WalkStyle{.tree = true,
                     .parallel = false,
                     .cancelled_text = kTreeDeletionCancelled,
                     .link_text = kTreeLinkAppeared,
                     .remove_links = false,
                     .special_kept_text = kTreeSpecialEntryKept,
                     .staging_kept_text = kTreeStagingNameKept};
}

WalkStyle whole_directory_style() {
    WalkStyle style = tree_style();
    style.remove_links = true;
    return style;
}

WalkStyle contents_style(bool parallel) {
    return WalkStyle{.tree = false,
                     .parallel = parallel,
                     .cancelled_text = kContentsDeletionCancelled,
                     .link_text = kContentsLinkAppeared,
                     .remove_links = false,
                     .special_kept_text = kContentsSpecialEntryKept,
                     .staging_kept_text = kContentsStagingNameKept};
}

}  // namespace

std::size_t deletion_worker_count(std::size_t count, std::uint32_t processors) noexcept {
    const std::size_t usable = std::min<std::size_t>(processors == 0 ? 1 : processors, count);
    if (usable <= 1) return 0;
    return std::min(usable, kMaxDeletionWorkers);
}

Result<bool, WalkFailure> delete_tree_entry(DeletionFileSystem& fs, const DirectoryHandle& dir,
                                            const std::filesystem::path& name, const EntryIdentity& expected,
                                            const util::CancellationCheck& check, WalkRecord& record) {
    return walk_entry(fs, dir, name, expected, check, record, tree_style(), BelowItem{});
}

Result<bool, WalkFailure> delete_whole_directory_entry(DeletionFileSystem& fs, const DirectoryHandle& dir,
                                                       const std::filesystem::path& name,
                                                       const EntryIdentity& expected, WalkRecord& record) {
    static const util::CancellationCheck no_check;
    return walk_entry(fs, dir, name, expected, no_check, record, whole_directory_style(), BelowItem{});
}

Result<bool, WalkFailure> delete_contents_entry(DeletionFileSystem& fs, const DirectoryHandle& dir,
                                                const std::filesystem::path& name,
                                                const std::optional<EntryIdentity>& expected,
                                                const util::CancellationCheck& check, WalkRecord& record,
                                                bool parallel) {
    return walk_entry(fs, dir, name, expected, check, record, contents_style(parallel), BelowItem{});
}

namespace {

struct WorkerResult {
    WalkRecord record;
    bool all_removed = true;
    std::optional<WalkFailure> error;
    bool finished = false;  // false: the body ended abnormally
};

void run_contents_deletion_worker(DeletionFileSystem& fs, const DirectoryHandle& dir,
                                  const std::filesystem::path& below_item,
                                  const std::vector<std::filesystem::path>& batch, std::size_t first,
                                  std::size_t stride, const util::CancellationCheck& check,
                                  std::atomic<bool>& stop, WorkerResult& result) noexcept {
    try {
        const WalkStyle style = contents_style(false);
        for (std::size_t i = first; i < batch.size(); i += stride) {
            if (stop.load(std::memory_order_relaxed)) break;
            if (cancelled(check)) {
                stop.store(true, std::memory_order_relaxed);
                result.error = WalkFailure{std::string(kContentsDeletionCancelled), std::nullopt};
                break;
            }
            const auto& child = batch[i];
            if (is_staging_name(child)) {
                keep_staging_name(fs, dir, child, result.record, style.staging_kept_text,
                                  [&] { return walk_child_path(below_item, child); });
                result.all_removed = false;
                continue;
            }
            // Nested directories run in order inside the worker: at most the batch's workers run.
            auto removed =
                walk_entry(fs, dir, child, std::nullopt, check, result.record, style, BelowItem{below_item, 0});
            if (!removed) {
                stop.store(true, std::memory_order_relaxed);
                result.error = std::move(removed.error());
                break;
            }
            if (!*removed) result.all_removed = false;
        }
        result.finished = true;
    } catch (...) {
        result.finished = false;
    }
}

Result<BatchOutcome, WalkFailure> delete_contents_batch_in_parallel(DeletionFileSystem& fs,
                                                                    const DirectoryHandle& dir,
                                                                    const std::filesystem::path& below_item,
                                                                    const std::vector<std::filesystem::path>& batch,
                                                                    const util::CancellationCheck& check,
                                                                    WalkRecord& record) {
    const std::size_t workers = deletion_worker_count(batch.size(), platform::processor_count());
    if (workers == 0) return BatchOutcome{};

    std::atomic<bool> stop{false};
    std::vector<WorkerResult> results(workers);
    std::vector<bool> started(workers, false);
    {
        std::vector<std::thread> threads;
        threads.reserve(workers);
        struct JoinAll {
            std::vector<std::thread>& threads;
            ~JoinAll() {
                for (auto& t : threads) {
                    if (t.joinable()) t.join();
                }
            }
        } join_all{threads};
        for (std::size_t k = 0; k < workers; ++k) {
            try {
                threads.emplace_back([&, k] {
                    run_contents_deletion_worker(fs, dir, below_item, batch, k, workers, check, stop, results[k]);
                });
                started[k] = true;
            } catch (...) {
                // No thread: this worker's share is handled on the calling thread after the others.
            }
        }
        for (std::size_t k = 0; k < workers; ++k) {
            if (!started[k]) run_contents_deletion_worker(fs, dir, below_item, batch, k, workers, check, stop, results[k]);
        }
    }

    BatchOutcome outcome{true, true};
    std::optional<WalkFailure> first_error;
    for (auto& result : results) {
        if (!result.finished) {
            if (!first_error) first_error = WalkFailure{std::string(kWorkerStoppedUnexpectedly), std::nullopt};
            outcome.all_removed = false;
            continue;
        }
        record.add(std::move(result.record));
        if (!result.all_removed) outcome.all_removed = false;
        if (result.error && !first_error) first_error = std::move(result.error);
    }
    if (first_error) return Unexpected(std::move(*first_error));
    return outcome;
}

}  // namespace

}  // namespace sorrelbay::core::filesystem
