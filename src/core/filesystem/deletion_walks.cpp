#include "core/filesystem/deletion_walks.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/filesystem/permanent_delete.hpp"
#include "core/filesystem/staging_names.hpp"
#include "core/util/saturating.hpp"

namespace sorrelbay::core::filesystem {

using platform::DeletionFacts;
using platform::DeletionFileSystem;
using platform::DirectoryHandle;
using platform::DirectoryLister;
using platform::EntryType;
using platform::EntryIdentity;
using platform::IoError;

void WalkRecord::add(const WalkRecord& other) noexcept {
    util::saturating_accumulate(bytes, other.bytes);
    util::saturating_accumulate(items, other.items);
    util::saturating_accumulate(skipped, other.skipped);
    removed_any = removed_any || other.removed_any;
}

namespace {

inline constexpr std::string_view kStagedItemChanged = "a directory changed identity during deletion";
inline constexpr std::string_view kStagingNameKept =
    "a deletion staging directory was left in place during directory tree deletion";

Unexpected<WalkFailure> fail(std::string_view text) { return Unexpected(WalkFailure{std::string(text), std::nullopt}); }
Unexpected<WalkFailure> fail(const IoError& error) { return Unexpected(WalkFailure{error.display(), error}); }

bool refused(const DeletionFacts& facts) {
    return (facts.attributes & kRefusedDeletionAttributes) != 0 || facts.type == EntryType::Link;
}

bool cancelled(const util::CancellationCheck& check) { return check && check(); }

// One open directory of a walk.
struct Frame {
    DirectoryHandle dir;
    std::filesystem::path name;  // its name in the directory below it on the stack
    EntryIdentity identity;
    std::unique_ptr<DirectoryLister> lister;
    std::vector<std::filesystem::path> batch;
    std::size_t pos = 0;
    bool had_entries = false;
    bool all_removed = true;
    // Closed while the walk is far below it; reopened and listed again on the way back.
    bool open = true;
    // Entries the contents walk keeps, so a second listing does not visit them again.
    std::set<std::filesystem::path> kept;
};

// At most this many directories of one walk stay open, so a deep tree cannot exhaust handles.
inline constexpr std::size_t kOpenFrameWindow = 48;

void close_far_frames(std::vector<Frame>& stack) {
    if (stack.size() <= kOpenFrameWindow) return;
    Frame& far = stack[stack.size() - 1 - kOpenFrameWindow];
    if (!far.open) return;
    far.lister.reset();
    far.batch.clear();
    far.pos = 0;
    far.dir.handle.reset();
    far.open = false;
}

// Before the top frame is left: reopens the frame below it, when it was closed, through the top
// directory's parent, which must still be the directory it was.
Result<void, WalkFailure> reopen_parent_frame(DeletionFileSystem& fs, std::vector<Frame>& stack,
                                              std::string_view link_text) {
    if (stack.size() < 2) return {};
    Frame& parent = stack[stack.size() - 2];
    if (parent.open) return {};
    auto reopened = fs.open_parent_directory(stack.back().dir);
    if (!reopened) return Unexpected(WalkFailure{reopened.error().display(), reopened.error()});
    if (reopened->identity != parent.identity) return Unexpected(WalkFailure{std::string(link_text), std::nullopt});
    reopened->path = parent.dir.path;
    auto lister = fs.list_directory(*reopened);
    if (!lister) return Unexpected(WalkFailure{lister.error().display(), lister.error()});
    parent.dir = std::move(*reopened);
    parent.lister = std::move(*lister);
    parent.open = true;
    return {};
}

// Opens a subdirectory seen with `facts`; a link, a mount point or a swap after the check fails.
Result<Frame, WalkFailure> open_frame(DeletionFileSystem& fs, const DirectoryHandle& parent,
                                      const std::filesystem::path& name, const EntryIdentity& expected,
                                      std::string_view link_text) {
    auto sub = fs.open_subdirectory(parent, name);
    if (!sub) {
        const auto kind = sub.error().kind();
        if (kind == platform::IoErrorKind::NotADirectory || kind == platform::IoErrorKind::FilesystemLoop ||
            kind == platform::IoErrorKind::CrossesDevices) {
            return fail(link_text);
        }
        return fail(sub.error());
    }
    if (sub->identity != expected) return fail(link_text);
    auto lister = fs.list_directory(*sub);
    if (!lister) return fail(lister.error());
    Frame frame;
    frame.dir = std::move(*sub);
    frame.name = name;
    frame.identity = expected;
    frame.lister = std::move(*lister);
    return frame;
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
                                              const std::filesystem::path& name, const DeletionFacts& facts,
                                              WalkRecord& record) {
    if (auto deleted = fs.delete_file_at(dir, name); !deleted) return fail(deleted.error());
    record.removed_any = true;
    util::saturating_accumulate(record.bytes, facts.size);
    util::saturating_accumulate(record.items, 1);
    return {};
}

struct BatchOutcome {
    bool handled = false;  // false: too few processors, the caller walks the batch in place
    bool all_removed = true;
};

Result<BatchOutcome, WalkFailure> delete_contents_batch_in_parallel(DeletionFileSystem& fs,
                                                                    const DirectoryHandle& dir,
                                                                    const std::vector<std::filesystem::path>& batch,
                                                                    const util::CancellationCheck& check,
                                                                    WalkRecord& record);

}  // namespace

std::size_t deletion_worker_count(std::size_t count, std::uint32_t processors) noexcept {
    const std::size_t usable = std::min<std::size_t>(processors == 0 ? 1 : processors, count);
    if (usable <= 1) return 0;
    return std::min(usable, kMaxDeletionWorkers);
}

Result<void, WalkFailure> delete_tree_entry(DeletionFileSystem& fs, const DirectoryHandle& dir,
                                            const std::filesystem::path& name, const EntryIdentity& expected,
                                            const util::CancellationCheck& check, WalkRecord& record) {
    if (cancelled(check)) return fail(kTreeDeletionCancelled);
    auto facts = fs.stat_at(dir, name);
    if (!facts) return fail(facts.error());
    if (refused(*facts)) return fail(kTreeLinkAppeared);
    if (facts->identity != expected) return fail(kStagedItemChanged);
    if (facts->type == EntryType::Special) return fail(kTreeSpecialEntryKept);
    if (facts->type == EntryType::File) return delete_counted_file(fs, dir, name, *facts, record);

    std::vector<Frame> stack;
    auto root = open_frame(fs, dir, name, expected, kTreeLinkAppeared);
    if (!root) return Unexpected(std::move(root.error()));
    stack.push_back(std::move(*root));

    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.pos == top.batch.size()) {
            auto batch = top.lister->next_batch(kDeletionBatchSize);
            if (!batch) return fail(batch.error());
            top.batch = std::move(*batch);
            top.pos = 0;
            if (top.batch.empty()) {
                if (cancelled(check)) return fail(kTreeDeletionCancelled);
                if (auto reopened = reopen_parent_frame(fs, stack, kTreeLinkAppeared); !reopened) return reopened;
                const std::filesystem::path finished = top.name;
                const EntryIdentity identity = top.identity;
                // Closed before removal: windows keeps an open directory pending deletion.
                stack.pop_back();
                const DirectoryHandle& parent = stack.empty() ? dir : stack.back().dir;
                if (auto removed = remove_finished(fs, parent, finished, identity); !removed) return removed;
                record.removed_any = true;
                continue;
            }
        }
        const std::filesystem::path child = top.batch[top.pos++];
        if (cancelled(check)) return fail(kTreeDeletionCancelled);
        if (is_staging_name(child)) return fail(kStagingNameKept);
        auto child_facts = fs.stat_at(top.dir, child);
        if (!child_facts) return fail(child_facts.error());
        if (refused(*child_facts)) return fail(kTreeLinkAppeared);
        if (child_facts->type == EntryType::Special) return fail(kTreeSpecialEntryKept);
        if (child_facts->type == EntryType::File) {
            if (auto deleted = delete_counted_file(fs, top.dir, child, *child_facts, record); !deleted) return deleted;
            continue;
        }
        auto frame = open_frame(fs, top.dir, child, child_facts->identity, kTreeLinkAppeared);
        if (!frame) return Unexpected(std::move(frame.error()));
        stack.push_back(std::move(*frame));  // `top` is not used after this
        close_far_frames(stack);
    }
    return {};
}

Result<bool, WalkFailure> delete_contents_entry(DeletionFileSystem& fs, const DirectoryHandle& dir,
                                                const std::filesystem::path& name,
                                                const std::optional<EntryIdentity>& expected,
                                                const util::CancellationCheck& check, WalkRecord& record,
                                                bool parallel) {
    if (cancelled(check)) return fail(kContentsDeletionCancelled);
    auto facts = fs.stat_at(dir, name);
    if (!facts) return fail(facts.error());
    if (refused(*facts)) return fail(kContentsLinkAppeared);
    if (expected && facts->identity != *expected) return fail(kStagedItemChanged);
    if (facts->type == EntryType::Special) {
        util::saturating_accumulate(record.skipped, 1);
        return false;
    }
    if (facts->type == EntryType::File) {
        if (auto deleted = delete_counted_file(fs, dir, name, *facts, record); !deleted) {
            return Unexpected(std::move(deleted.error()));
        }
        return true;
    }

    std::vector<Frame> stack;
    auto root = open_frame(fs, dir, name, facts->identity, kContentsLinkAppeared);
    if (!root) return Unexpected(std::move(root.error()));
    stack.push_back(std::move(*root));

    bool root_removed = false;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.pos == top.batch.size()) {
            auto batch = top.lister->next_batch(kDeletionBatchSize);
            if (!batch) return fail(batch.error());
            top.batch = std::move(*batch);
            top.pos = 0;
            if (top.batch.empty()) {
                // A directory that was empty when first listed stays, and so do its ancestors.
                const bool remove = top.had_entries && top.all_removed;
                if (auto reopened = reopen_parent_frame(fs, stack, kContentsLinkAppeared); !reopened) {
                    return Unexpected(std::move(reopened.error()));
                }
                const std::filesystem::path finished = top.name;
                const EntryIdentity identity = top.identity;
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
                    stack.back().kept.insert(finished);
                }
                continue;
            }
            top.had_entries = true;
            if (parallel && top.batch.size() >= kParallelBatchThreshold) {
                auto outcome = delete_contents_batch_in_parallel(fs, top.dir, top.batch, check, record);
                if (!outcome) return Unexpected(std::move(outcome.error()));
                if (outcome->handled) {
                    if (!outcome->all_removed) top.all_removed = false;
                    top.pos = top.batch.size();
                    continue;
                }
            }
        }
        const std::filesystem::path child = top.batch[top.pos++];
        if (cancelled(check)) return fail(kContentsDeletionCancelled);
        if (top.kept.count(child) != 0) continue;
        if (is_staging_name(child)) {
            top.all_removed = false;
            top.kept.insert(child);
            continue;
        }
        auto child_facts = fs.stat_at(top.dir, child);
        if (!child_facts) return fail(child_facts.error());
        if (refused(*child_facts)) return fail(kContentsLinkAppeared);
        if (child_facts->type == EntryType::Special) {
            util::saturating_accumulate(record.skipped, 1);
            top.all_removed = false;
            top.kept.insert(child);
            continue;
        }
        if (child_facts->type == EntryType::File) {
            if (auto deleted = delete_counted_file(fs, top.dir, child, *child_facts, record); !deleted) {
                return Unexpected(std::move(deleted.error()));
            }
            continue;
        }
        auto frame = open_frame(fs, top.dir, child, child_facts->identity, kContentsLinkAppeared);
        if (!frame) return Unexpected(std::move(frame.error()));
        stack.push_back(std::move(*frame));
        close_far_frames(stack);
    }
    return root_removed;
}

namespace {

struct WorkerResult {
    WalkRecord record;
    bool all_removed = true;
    std::optional<WalkFailure> error;
    bool finished = false;  // false: the body ended abnormally
};

void run_contents_deletion_worker(DeletionFileSystem& fs, const DirectoryHandle& dir,
                                  const std::vector<std::filesystem::path>& batch, std::size_t first,
                                  std::size_t stride, const util::CancellationCheck& check,
                                  std::atomic<bool>& stop, WorkerResult& result) noexcept {
    try {
        for (std::size_t i = first; i < batch.size(); i += stride) {
            if (stop.load(std::memory_order_relaxed)) break;
            if (cancelled(check)) {
                stop.store(true, std::memory_order_relaxed);
                result.error = WalkFailure{std::string(kContentsDeletionCancelled), std::nullopt};
                break;
            }
            const auto& child = batch[i];
            if (is_staging_name(child)) {
                result.all_removed = false;
                continue;
            }
            // Nested directories run in order inside the worker: at most the batch's workers run.
            auto removed = delete_contents_entry(fs, dir, child, std::nullopt, check, result.record, false);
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
                    platform::set_current_thread_name("sorrelbay-del-" + std::to_string(k));
                    run_contents_deletion_worker(fs, dir, batch, k, workers, check, stop, results[k]);
                });
                started[k] = true;
            } catch (const std::system_error&) {
                // No thread: this worker's share is handled on the calling thread after the others.
            }
        }
        for (std::size_t k = 0; k < workers; ++k) {
            if (!started[k]) run_contents_deletion_worker(fs, dir, batch, k, workers, check, stop, results[k]);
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
        record.add(result.record);
        if (!result.all_removed) outcome.all_removed = false;
        if (result.error && !first_error) first_error = std::move(result.error);
    }
    if (first_error) return Unexpected(std::move(*first_error));
    return outcome;
}

}  // namespace

}  // namespace sorrelbay::core::filesystem
