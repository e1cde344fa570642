#pragma once

// The threads that measure one root, for both platforms' aggregate walks. The root's direct
// subdirectories are handed out one by one; a thread that finds others waiting hands over a
// pending subdirectory of its own. Only the caller's thread asks the cancellation check and calls
// the progress callback; the other threads follow its stop flag and hand their counts over.
// Results do not depend on the split: every file lands in the entry of the root's subdirectory it
// lies under, and the counters are summed when the threads finish.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/deletion_fs.hpp"
#include "platform/directory_aggregate.hpp"
#include "platform/linked_files.hpp"
#include "platform/saturating.hpp"

namespace sorrelbay::platform::aggregate_walk {

using PathText = std::filesystem::path::string_type;

// Subdirectories of the root carry their entry index; the root's own files use this.
inline constexpr std::uint64_t kRootOwner = std::numeric_limits<std::uint64_t>::max();
// The table of hard-linked files keeps an entry index in 32 bits: no root lists 2^32
// subdirectories (their entries alone would fill the memory). The root's entry stays the largest.
inline constexpr std::uint32_t kRootTableOwner = std::numeric_limits<std::uint32_t>::max();
inline std::uint32_t table_owner(std::uint64_t owner) noexcept {
    if (owner == kRootOwner) return kRootTableOwner;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(owner, kRootTableOwner - 1));
}
inline std::uint64_t entry_owner(std::uint32_t owner) noexcept {
    return owner == kRootTableOwner ? kRootOwner : owner;
}
// How long the caller's thread waits for the others before it looks at cancellation and progress.
inline constexpr auto kPollInterval = std::chrono::milliseconds(5);
// Hard-linked files a thread meets before it hands them to the walk's table.
inline constexpr std::size_t kLinkedBatch = 256;

// The scan measures up to four roots at once, each on its own scan worker; a root with
// subdirectories fans them out over at most three threads more, so a scan never has more than
// sixteen walking threads, and a thread with nothing to take sleeps.
inline std::size_t walker_count(DirectoryAggregateMode mode) {
    // The artifact mode reports the first flagged name in walk order: one thread keeps the order.
    if (mode != DirectoryAggregateMode::cleanup) return 1;
    return std::clamp<std::size_t>(processor_count(), 1, 4);
}

// What one thread counted for one entry of the result, merged into it when the thread is done.
struct Tally {
    std::optional<std::uint64_t> newest_modified_ms;
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;

    void merge_into(DirectoryAggregateEntry& entry) const {
        entry.bytes = saturating_add(entry.bytes, bytes);
        entry.file_count = saturating_add(entry.file_count, files);
        if (newest_modified_ms && (!entry.newest_modified_ms || *entry.newest_modified_ms < *newest_modified_ms)) {
            entry.newest_modified_ms = newest_modified_ms;
        }
    }
};

// One walking thread's counts; a platform's walker derives from it to add its own scratch state.
struct WalkerState {
    explicit WalkerState(bool on_callers_thread) : callers_thread(on_callers_thread) {}
    bool callers_thread;
    std::uint64_t owner = kRootOwner;
    Tally subtree;  // files of the subtree being walked (entry `owner`)
    Tally root;     // files that belong to the root's own entry
    std::uint64_t skipped = 0;
    std::uint64_t report_entries = 0, report_files = 0, report_bytes = 0;
    bool stopped = false;
    // Regular files met at one of several hard links, not yet handed to the walk's table (one
    // table for every thread: a file is never copied from one table to another).
    struct MetLink {
        EntryIdentity identity;
        std::uint64_t size = 0;
        std::uint32_t links = 0;
        std::uint32_t owner = 0;  // table_owner() of its entry
    };
    std::vector<MetLink> linked;

    Tally& tally_of(std::uint64_t of) { return of == kRootOwner ? root : subtree; }
};

// The root's subdirectories as its listing found them: name and entry index.
using RootChildren = std::vector<std::pair<PathText, std::uint64_t>>;

// `Walker` derives from WalkerState and is built from "on the caller's thread"; `Subtree` is a
// subdirectory ready to be walked, with a member `owner`.
template <class Walker, class Subtree>
class WalkerPool {
public:
    WalkerPool(const std::filesystem::path& root, const util::CancellationCheck& cancellation,
               const DirectoryAggregateProgress& progress, std::size_t walkers)
        : root_(root), cancellation_(cancellation), progress_(progress), walkers_(walkers < 1 ? 1 : walkers) {
        root_entry_.path = root;
    }

    std::size_t walkers() const noexcept { return walkers_; }

    // On the caller's thread the caller's check decides; the other threads follow the flag it raises.
    bool stopping(WalkerState& w) {
        if (w.stopped) return true;
        if (w.callers_thread ? (cancellation_ && cancellation_()) : stop_.load(std::memory_order_relaxed)) {
            w.stopped = true;
            if (w.callers_thread) raise_stop();
        }
        return w.stopped;
    }

    // One entry seen in `directory`, the directory being listed.
    void count_entry(WalkerState& w, const PathText& directory) {
        if (++w.report_entries >= kAggregateProgressEntryInterval) {
            hand_over_progress(w);
            if (w.callers_thread) report_progress(directory);
        }
    }
    // An entry seen a second time (a directory that turned out to be a link) no longer counts.
    static void uncount_entry(WalkerState& w) noexcept {
        if (w.report_entries > 0) --w.report_entries;
    }
    // A regular file with several hard links (`links`, where the platform reads a link count)
    // adds its bytes only once the walk has met every link of it.
    void count_file(WalkerState& w, std::uint64_t owner, std::uint64_t size, std::optional<std::uint64_t> modified_ms,
                    const PathText& directory, std::uint32_t links = 1, const EntryIdentity& identity = {}) {
        auto& tally = w.tally_of(owner);
        if (links <= 1) {
            tally.bytes = saturating_add(tally.bytes, size);
        } else {
            w.linked.push_back(WalkerState::MetLink{identity, size, links, table_owner(owner)});
            if (w.linked.size() >= kLinkedBatch) {
                const std::lock_guard lock(mutex_);
                hand_over_links(w);
            }
        }
        tally.files = saturating_add(tally.files, 1);
        if (modified_ms && (!tally.newest_modified_ms || *tally.newest_modified_ms < *modified_ms)) {
            tally.newest_modified_ms = modified_ms;
        }
        w.report_files = saturating_add(w.report_files, 1);
        w.report_bytes = saturating_add(w.report_bytes, size);
        count_entry(w, directory);
    }
    static void skip(WalkerState& w) noexcept { w.skipped = saturating_add(w.skipped, 1); }

    // The entry of a direct subdirectory of the root, added while the root is listed (before run).
    std::uint64_t add_subdirectory(std::filesystem::path path) {
        DirectoryAggregateEntry entry;
        entry.path = std::move(path);
        subdirectories_.push_back(std::move(entry));
        return subdirectories_.size() - 1;
    }

    // Whether a thread waits with nothing handed over to it; cheap enough to ask per directory.
    bool wants_work() {
        if (walkers_ < 2 || waiting_.load(std::memory_order_relaxed) == 0) return false;
        // One subtree per waiting thread at most: a handed-over subtree may hold a descriptor.
        const std::lock_guard lock(mutex_);
        return handed_over_.size() < waiting_.load(std::memory_order_relaxed);
    }
    void hand_over(Subtree&& subtree) {
        {
            const std::lock_guard lock(mutex_);
            handed_over_.push_back(std::move(subtree));
        }
        wake_.notify_one();
    }

    // Walks every subdirectory of the root over the threads. `open(walker, name, owner)` makes a
    // root child ready (nothing when it is not to be walked; the open counts what it met);
    // `walk(walker, subtree)` walks it to its end. `own` is the caller's walker, which listed the
    // root; false when the walk was stopped.
    template <class Open, class Walk>
    bool run(Walker& own, RootChildren& children, Open open, Walk walk) {
        root_children_ = &children;
        {
            std::vector<std::jthread> helpers;
            const std::size_t wanted = children.empty() ? 0 : walkers_ - 1;
            for (std::size_t i = 0; i < wanted; ++i) {
                try {
                    helpers.emplace_back([this, &open, &walk] {
                        Walker helper(false);
                        work(helper, open, walk);
                    });
                } catch (const std::system_error&) {
                    break;  // Fewer threads: the walk only takes longer.
                }
            }
            work(own, open, walk);
            if (own.stopped) raise_stop();
        }
        root_children_ = nullptr;
        return !own.stopped && !(cancellation_ && cancellation_());
    }

    // The result, after the last progress report; `flagged` only in the artifact mode.
    DirectoryAggregate finish(std::optional<std::string> flagged, std::string strategy) {
        if (pending_entries_ != 0 || pending_files_ != 0 || pending_bytes_ != 0) {
            if (progress_) progress_(root_, pending_files_, pending_bytes_);
        }
        DirectoryAggregate aggregate;
        aggregate.flagged_name = std::move(flagged);
        aggregate.strategy = std::move(strategy);
        aggregate.skipped_entry_count = skipped_;
        aggregate.partly_linked = PartlyLinkedFiles(
            std::move(linked_),
            [this](std::uint32_t owner) -> const std::filesystem::path& { return entry_of(entry_owner(owner)).path; });
        finish_directory_aggregate(aggregate, std::move(root_entry_), std::move(subdirectories_));
        return aggregate;
    }

private:
    void raise_stop() {
        {
            const std::lock_guard lock(mutex_);
            stop_.store(true, std::memory_order_relaxed);
        }
        wake_.notify_all();
    }
    void hand_over_progress(WalkerState& w) {
        const std::lock_guard lock(report_mutex_);
        pending_entries_.store(pending_entries_.load(std::memory_order_relaxed) + w.report_entries,
                               std::memory_order_relaxed);
        pending_files_ = saturating_add(pending_files_, w.report_files);
        pending_bytes_ = saturating_add(pending_bytes_, w.report_bytes);
        w.report_entries = w.report_files = w.report_bytes = 0;
    }
    // On the caller's thread: reports what the threads handed over once it reaches the interval.
    void report_progress(const PathText& directory) {
        if (pending_entries_.load(std::memory_order_relaxed) < kAggregateProgressEntryInterval) return;
        std::uint64_t files = 0, bytes = 0;
        {
            const std::lock_guard lock(report_mutex_);
            files = pending_files_;
            bytes = pending_bytes_;
            pending_entries_.store(0, std::memory_order_relaxed);
            pending_files_ = pending_bytes_ = 0;
        }
        if (progress_) progress_(std::filesystem::path(directory), files, bytes);
    }

    // The next subtree for a thread, or nothing once every subtree is done or the walk stops.
    template <class Open>
    std::optional<Subtree> take(Walker& w, Open& open) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stop_.load(std::memory_order_relaxed) || done_) return std::nullopt;
            if (!handed_over_.empty()) {
                Subtree next = std::move(handed_over_.front());
                handed_over_.pop_front();
                ++busy_;
                return next;
            }
            if (next_root_child_ < root_children_->size()) {
                auto& [name, owner] = (*root_children_)[next_root_child_++];
                ++busy_;
                lock.unlock();
                if (std::optional<Subtree> opened = open(w, name, owner)) return opened;
                lock.lock();
                --busy_;
                continue;
            }
            if (busy_ == 0) {
                done_ = true;
                wake_.notify_all();
                return std::nullopt;
            }
            waiting_.fetch_add(1, std::memory_order_relaxed);
            if (w.callers_thread) {
                wake_.wait_for(lock, kPollInterval);
                waiting_.fetch_sub(1, std::memory_order_relaxed);
                lock.unlock();
                if (stopping(w)) return std::nullopt;
                report_progress(root_.native());
                lock.lock();
            } else {
                wake_.wait(lock);
                waiting_.fetch_sub(1, std::memory_order_relaxed);
            }
        }
    }

    DirectoryAggregateEntry& entry_of(std::uint64_t owner) {
        return owner == kRootOwner ? root_entry_ : subdirectories_[owner];
    }
    // Under mutex_: the thread's hard-linked files join the walk's table; those now met at every
    // link add their bytes to their entry.
    void hand_over_links(WalkerState& w) {
        for (const auto& met : w.linked) {
            if (const auto* file = linked_.meet(met.identity, met.size, met.links, met.owner)) {
                auto& entry = entry_of(entry_owner(file->owner));
                entry.bytes = saturating_add(entry.bytes, file->size);
            }
        }
        w.linked.clear();
    }

    // Adds what the thread counted to the result; `subtree_done` also ends its subtree, and its
    // absence the thread.
    void merge(WalkerState& w, bool subtree_done) {
        {
            const std::lock_guard lock(mutex_);
            if (subtree_done && w.owner != kRootOwner) w.subtree.merge_into(subdirectories_[w.owner]);
            w.root.merge_into(root_entry_);
            skipped_ = saturating_add(skipped_, w.skipped);
            hand_over_links(w);
            if (subtree_done) --busy_;
        }
        w.subtree = Tally{};
        w.root = Tally{};
        w.skipped = 0;
        // The last busy thread may leave the others waiting with nothing left to take.
        if (subtree_done) wake_.notify_all();
    }

    template <class Open, class Walk>
    void work(Walker& w, Open& open, Walk& walk) {
        while (auto subtree = take(w, open)) {
            w.owner = subtree->owner;
            walk(w, std::move(*subtree));
            merge(w, true);
            if (w.stopped) break;
        }
        // What the thread met while taking subdirectories of the root, and the root listing's own.
        merge(w, false);
        hand_over_progress(w);
    }

    const std::filesystem::path& root_;
    const util::CancellationCheck& cancellation_;
    const DirectoryAggregateProgress& progress_;
    const std::size_t walkers_;
    DirectoryAggregateEntry root_entry_;
    std::vector<DirectoryAggregateEntry> subdirectories_;
    std::uint64_t skipped_ = 0;
    LinkedFileTable<std::uint32_t> linked_;

    // Shared by the threads of a walk, under mutex_ unless atomic.
    std::mutex mutex_;
    std::condition_variable wake_;
    RootChildren* root_children_ = nullptr;
    std::size_t next_root_child_ = 0;
    std::deque<Subtree> handed_over_;
    std::size_t busy_ = 0;
    std::atomic<std::size_t> waiting_{0};
    std::atomic<bool> stop_{false};
    bool done_ = false;

    std::mutex report_mutex_;
    std::atomic<std::uint64_t> pending_entries_{0};
    std::uint64_t pending_files_ = 0, pending_bytes_ = 0;
};

// What a platform's walk of one root holds besides its own state: the request and the threads.
template <class Walker, class Subtree>
struct RootWalk {
    RootWalk(const std::filesystem::path& root, DirectoryAggregateMode mode, const util::CancellationCheck& cancellation,
             const DirectoryAggregateProgress& progress, const DirectoryAggregateNamePredicate& predicate,
             std::size_t walkers)
        : root_(root), mode_(mode), predicate_(predicate), cancellation_(cancellation),
          pool_(root, cancellation, progress, walkers) {}

    const std::filesystem::path& root_;
    DirectoryAggregateMode mode_;
    const DirectoryAggregateNamePredicate& predicate_;
    const util::CancellationCheck& cancellation_;
    WalkerPool<Walker, Subtree> pool_;
    // The first name the predicate flagged (artifact mode, whose walk has one thread).
    std::optional<std::string> flagged_;
};

}  // namespace sorrelbay::platform::aggregate_walk
