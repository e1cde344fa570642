/*
 * Measures a root task for a scan: per-rule bytes, file counts and skipped entries, per-source
 * totals, and empty directories owned by rules. aggregate_directory_totals first tries a platform
 * aggregate when one activation with an All matcher covers the whole root. Otherwise, or when the
 * aggregate fails, it runs PlanWalk, a depth-first walk over an explicit stack of frames. Each
 * file is charged to its owning rule and to its source below that rule's boundary. Links,
 * placeholders and unreadable entries count as skipped for the highest-precedence activation.
 * TaskMaps accumulates everything with saturating adds.
 */
#include "core/cleanup/root_task_measurement.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/cleanup/rules/path_ownership.hpp"
#include "core/cleanup/source_selection.hpp"
#include "core/filesystem/staging_names.hpp"
#include "core/util/logger.hpp"
#include "core/util/saturating.hpp"
#include "platform/facade_walks.hpp"

namespace sorrelbay::core::cleanup {

using platform::DeletionFacts;
using platform::EntryType;

namespace {

constexpr const char* kScanTarget = "sorrelbay_core::cleanup::scan";
constexpr std::uint32_t kPlaceholderOrLinkBits = 0x441400;
constexpr std::uint32_t kRealDirectoryMask = 0x441410;
constexpr std::uint32_t kDirectoryAttribute = 0x10;
// Directories kept open at once; those further up are read in full and closed, then reached
// again through their child's ".." on the way back.
constexpr std::size_t kOpenDirectoryWindow = 48;
constexpr std::size_t kNameBatch = 0x2000;
// Later than any file time the system can hold; keeps the conversion below clear of overflow.
constexpr std::uint64_t kLatestModifiedMs = 10'000'000'000'000ull;

// Links, mount points and placeholders are never opened; sockets, FIFOs and devices are never
// entered either, so they are charged the same way.
bool placeholder_or_link(const DeletionFacts& facts) noexcept {
    // Any of the listed attribute bits, or a Link or Special type, is enough. The caller charges
    // such an entry as skipped and never measures or opens it.
    return (facts.attributes & kPlaceholderOrLinkBits) != 0 || facts.type == EntryType::Link ||
           facts.type == EntryType::Special;
}

bool real_directory(const DeletionFacts& facts) noexcept {
    // The masked attributes must equal the directory bit alone, so a directory that also carries
    // any other masked bit is not real. The entry type must agree as well.
    return (facts.attributes & kRealDirectoryMask) == kDirectoryAttribute && facts.type == EntryType::Directory;
}

rules::EntryFacts matcher_facts(const DeletionFacts& facts) {
    rules::EntryFacts out;
    out.attributes = facts.attributes;
    out.reparse_tag = facts.reparse_tag;
    out.size = facts.size;
    if (facts.modified_unix_ms) {
        const auto ms = std::chrono::milliseconds(std::min(*facts.modified_unix_ms, kLatestModifiedMs));
        out.last_write = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(ms));
    }
    return out;
}

void charge_skipped(const MeasurementContext& context, const std::filesystem::path& path, TaskMaps& maps) {
    // An entry that no activation covers is skipped without being counted anywhere.
    if (const auto* activation = rules::highest_precedence_activation_for_path(context.task, path, context.rules)) {
        util::saturating_accumulate(maps.totals[activation->rule_index].skipped_count, 1);
    }
}

void measure_file(const MeasurementContext& context, const std::filesystem::path& path, const DeletionFacts& facts,
                  TaskMaps& maps) {
    // Every file reaches the reporter, whether a rule owns it or not.
    context.reporter.record_scanned_file(path, facts.size);
    const auto* owner = rules::resolve_entry_owner_in_task(context.task, path, matcher_facts(facts), context.rules);
    if (owner == nullptr) return;
    auto& totals = maps.totals[owner->rule_index];
    util::saturating_accumulate(totals.bytes, facts.size);
    util::saturating_accumulate(totals.file_count, 1);
    // The source is taken below the owner's boundary, not the task root. With boundary /c, the
    // file /c/x/y gives source /c/x and /c/z gives /c. operator[] starts a missing rule or source
    // at zero.
    auto& source = maps.sources[owner->rule_index][source_path_for_entry(owner->boundary, path)];
    util::saturating_accumulate(source.bytes, facts.size);
    util::saturating_accumulate(source.file_count, 1);
    source.note_modified(facts.modified_unix_ms);
}

// One directory being listed. It holds its handle while open, its path, the lister until drained,
// and the current batch of names with the next position. It also records whether any name was seen
// and whether its listing was cut short.
struct Frame {
    platform::DirectoryHandle dir;
    std::filesystem::path path;
    std::unique_ptr<platform::DirectoryLister> lister;  // none once drained
    std::vector<std::filesystem::path> names;
    std::size_t pos = 0;
    bool open = true;
    bool had_entry = false;
    bool not_clean = false;
};

class PlanWalk {
public:
    PlanWalk(const MeasurementContext& context, TaskMaps& maps) : context_(context), maps_(maps) {}

    void run(const std::filesystem::path& path, const DeletionFacts& facts) {
        visit(path, facts, nullptr, {});
        while (!stack_.empty()) {
            if (context_.cancelled()) return;  // cut short: no empty-directory verdicts
            Frame& top = stack_.back();
            // An exhausted batch fetches the next one while a lister remains. A frame with no
            // lister and no names left is finished.
            if (top.pos == top.names.size()) {
                if (top.lister) {
                    read_batch(top);
                } else {
                    finish_top();
                }
                continue;
            }
            const std::filesystem::path name = top.names[top.pos++];
            // Set before the staging test, so a directory holding only staging entries is not
            // recorded as empty.
            top.had_entry = true;
            // Deletion staging directories are never measured: what sits there is not the rule's.
            if (filesystem::is_staging_name(name)) continue;
            const std::filesystem::path child = top.path / name;
            // The stat is taken by name relative to the parent's open handle. A failure is charged
            // as skipped to the child's path.
            auto child_facts = context_.fs.stat_at(top.dir, name);
            if (!child_facts) {
                charge_skipped(context_, child, maps_);
                continue;
            }
            visit(child, *child_facts, &top, name);
        }
    }

private:
    // Replaces the frame's names with the next batch and restarts the position. A failed read
    // marks the frame not clean and drops the lister, while an empty batch just drops it. Either
    // way the frame then finishes.
    void read_batch(Frame& top) {
        auto batch = top.lister->next_batch(kNameBatch);
        if (!batch) {
            // An entry that cannot be read ends the listing; the directory is not known to be empty.
            charge_skipped(context_, top.path, maps_);
            top.not_clean = true;
            top.lister.reset();
            return;
        }
        if (batch->empty()) {
            top.lister.reset();
            return;
        }
        top.names = std::move(*batch);
        top.pos = 0;
    }

    // `parent` is the frame the entry was listed in (none for the task root); it is not used once
    // a frame has been pushed.
    void visit(const std::filesystem::path& path, const DeletionFacts& facts, Frame* parent,
               const std::filesystem::path& name) {
        if (context_.cancelled()) return;
        // Excluded paths are neither measured nor charged as skipped.
        if (path_within_exclusions(context_.exclusions, path)) return;
        if (placeholder_or_link(facts)) {
            charge_skipped(context_, path, maps_);
            return;
        }
        // Whatever remains after the link test and is not a directory is measured as a file.
        if (facts.type != EntryType::Directory) {
            measure_file(context_, path, facts, maps_);
            return;
        }
        context_.reporter.report_current_path(path);
        // A directory the task need not descend into is reported but not listed, so it is never
        // recorded as empty.
        if (!rules::root_task_needs_descent(context_.task, path, context_.rules)) return;
        // Children are opened relative to the parent's handle. The task root is opened by path
        // without following a link.
        auto dir = parent != nullptr ? context_.fs.open_subdirectory(parent->dir, name)
                                     : context_.fs.open_directory_no_follow(path);
        // A directory swapped between the listing and the open is not the one that was listed.
        if (!dir || (parent != nullptr && dir->identity != facts.identity)) {
            count_unreadable_directory(context_, path, maps_);
            return;
        }
        auto lister = context_.fs.list_directory(*dir);
        if (!lister) {
            count_unreadable_directory(context_, path, maps_);
            return;
        }
        Frame frame;
        frame.dir = std::move(*dir);
        frame.path = path;
        frame.lister = std::move(*lister);
        stack_.push_back(std::move(frame));
        close_far_frame();
    }

    // A push can take one frame past the window: with 48 frames allowed, the 49th push reaches
    // index 0. That frame's remaining batches are appended to its names, so its walk continues
    // from memory, and then its handle is closed.
    void close_far_frame() {
        if (stack_.size() <= kOpenDirectoryWindow) return;
        Frame& far = stack_[stack_.size() - 1 - kOpenDirectoryWindow];
        // A closed frame is left as is. A reopened frame has no lister, so only its handle is
        // closed again.
        if (!far.open) return;
        while (far.lister) {
            auto more = far.lister->next_batch(kNameBatch);
            if (!more) {
                charge_skipped(context_, far.path, maps_);
                far.not_clean = true;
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
        far.dir.handle.reset();
        far.open = false;
    }

    void finish_top() {
        // The frame is moved out before popping so its handle is still there for reaching the
        // parent through "..".
        Frame done = std::move(stack_.back());
        stack_.pop_back();
        // A directory is recorded only when its listing finished cleanly with no name at all.
        if (!done.had_entry && !done.not_clean) record_empty_directory(context_, done.path, maps_);
        // A parent within the window still holds its handle and needs nothing.
        if (stack_.empty() || stack_.back().open) return;
        Frame& parent = stack_.back();
        auto reopened = context_.fs.open_parent_directory(done.dir);
        // The parent is reopened through the child's handle, and failing that by path. Either way
        // it must have the identity it had when first opened.
        if (!reopened || reopened->identity != parent.dir.identity) {
            reopened = context_.fs.open_directory_no_follow(parent.path);
        }
        if (!reopened || reopened->identity != parent.dir.identity) {
            // It cannot be reached again as the directory it was: its remaining entries stay unread.
            charge_skipped(context_, parent.path, maps_);
            parent.not_clean = true;
            parent.names.clear();
            parent.pos = 0;
            parent.lister.reset();
            return;
        }
        parent.dir = std::move(*reopened);
        parent.open = true;
    }

    const MeasurementContext& context_;
    TaskMaps& maps_;
    std::vector<Frame> stack_;
};

// The aggregate can stand in for the walk only when no entry needs its own judgement. That means
// one activation whose boundary is the root by key, and an All matcher that owns no directories,
// so no empty-directory records are needed. No exclusion may touch the root.
bool fast_path_applies(const MeasurementContext& context, const DeletionFacts& root_facts) {
    const auto& task = context.task;
    if (!real_directory(root_facts)) return false;
    if (task.activations.size() != 1) return false;
    const auto& activation = task.activations.front();
    if (activation.rule_index >= context.rules.size()) return false;
    if (task.path_keys == nullptr || task.path_keys->key(activation.boundary) != task.path_keys->key(task.root)) {
        return false;
    }
    const auto& rule = context.rules[activation.rule_index];
    if (rule.matcher.kind != rules::CompiledMatcherKind::All || rule.owns_directories) return false;
    return !path_overlaps_exclusions(context.exclusions, task.root);
}

// True when the aggregate measured the root; false when the walk must measure it instead.
// `cancelled` is set when the aggregate stopped for a cancellation.
bool try_aggregate(const MeasurementContext& context, TaskMaps& maps, bool& cancelled) {
    // Aggregate progress goes into state so it can be committed on success or rolled back before a
    // fallback walk.
    const auto& root = context.task.root;
    const auto rule_index = context.task.activations.front().rule_index;
    AggregateProgress state;
    const util::CancellationCheck check = [&context] { return context.cancelled(); };
    const platform::DirectoryAggregateProgress progress = [&context, &state](const std::filesystem::path& path,
                                                                              std::uint64_t items,
                                                                              std::uint64_t bytes) {
        context.reporter.add_aggregate_progress(state, path, items, bytes);
    };
    auto result = context.aggregate(root, check, progress);
    if (result) {
        context.reporter.commit_aggregate_totals(state, root, result->total_files, result->total_bytes);
        auto& totals = maps.totals[rule_index];
        util::saturating_accumulate(totals.bytes, result->total_bytes);
        util::saturating_accumulate(totals.file_count, result->total_files);
        util::saturating_accumulate(totals.skipped_count, result->skipped_entry_count);
        auto& sources = maps.sources[rule_index];
        // Sources come from the aggregate's entries, keyed by their path as given.
        for (const auto& entry : result->entries) {
            sources[entry.path].add(SourceTotals{entry.newest_modified_ms, entry.bytes, entry.file_count});
        }
        SORRELBAY_LOG(log::Level::Debug, kScanTarget,
                      log::Event("cleanup_directory_aggregate_finished")
                          .raw("strategy", result->strategy)
                          .field("file_count", result->total_files)
                          .field("bytes", result->total_bytes)
                          .field("skipped_count", result->skipped_entry_count)
                          .text());
        return true;
    }
    // On cancellation nothing is measured, and the set flag keeps the caller from falling back to
    // the walk.
    if (result.error().kind == platform::DirectoryAggregateError::Kind::Cancelled) {
        context.reporter.roll_back_aggregate(state);
        cancelled = true;
        return false;
    }
    const std::string message =
        result.error().message.empty() ? std::string("directory aggregate unavailable") : result.error().message;
    SORRELBAY_LOG(log::Level::Warn, kScanTarget,
                  log::Event("cleanup_directory_aggregate_fallback").field("error", message).text());
    context.reporter.roll_back_aggregate(state);
    return false;
}

}  // namespace

CleanupAggregateFunction platform_cleanup_aggregate() {
    return [](const std::filesystem::path& root, const util::CancellationCheck& cancellation,
              const platform::DirectoryAggregateProgress& progress) {
        return platform::platform_aggregate_cleanup_directory(root, cancellation, progress);
    };
}

void aggregate_directory_totals(const MeasurementContext& context, TaskMaps& maps) {
    // The checks run in order: cancellation, an excluded root, then a stat of the root. A root
    // that cannot be stat'ed adds nothing, not even a skipped count.
    if (context.cancelled()) return;
    const auto& root = context.task.root;
    if (path_within_exclusions(context.exclusions, root)) return;
    auto facts = context.fs.stat_path(root);
    if (!facts) return;
    if (context.aggregate && fast_path_applies(context, *facts)) {
        bool cancelled = false;
        // Success or cancellation ends the measurement. Any other aggregate failure falls through
        // to the walk.
        if (try_aggregate(context, maps, cancelled) || cancelled) return;
    }
    measure_plan_entry(context, root, *facts, maps);
}

void measure_plan_entry(const MeasurementContext& context, const std::filesystem::path& path,
                        const DeletionFacts& facts, TaskMaps& maps) {
    PlanWalk(context, maps).run(path, facts);
}

void record_empty_directory(const MeasurementContext& context, const std::filesystem::path& directory,
                            TaskMaps& maps) {
    const auto owner = rules::resolve_directory_owner_in_task(context.task, directory, context.rules);
    if (!owner) return;
    auto& map = maps.empty_directories[*owner];
    // A directory already recorded is neither counted again nor reopened.
    if (map.contains(directory)) return;
    auto& totals = maps.totals[*owner];
    // Past the limit, each further directory counts as skipped for its owner instead. With a limit
    // of N, the (N+1)th distinct directory is skipped.
    if (map.size() >= kEmptyDirectoryLimit) {
        util::saturating_accumulate(totals.skipped_count, 1);
        return;
    }
    // The directory is opened again to capture its identity at scan time. If it cannot be opened,
    // it counts as skipped.
    auto dir = context.fs.open_directory_no_follow(directory);
    if (!dir) {
        util::saturating_accumulate(totals.skipped_count, 1);
        return;
    }
    map.emplace(directory, DirectoryIdentity{dir->identity.volume, dir->identity.index});
}

void count_unreadable_directory(const MeasurementContext& context, const std::filesystem::path& directory,
                                TaskMaps& maps) {
    charge_skipped(context, directory, maps);
}

}  // namespace sorrelbay::core::cleanup
