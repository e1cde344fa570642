/*
 * Measures one root task in one of two ways: it hands the whole root to the platform aggregate, or
 * it walks the tree with PlanWalk, an explicit stack of Frames that hold directory handles and
 * pending names. Each file is resolved to an owning rule, and its count, bytes and modification
 * time go into maps.totals and maps.sources, keyed by rule index and source path. Refused or
 * unreadable entries are charged as skipped to the highest-precedence activation. A directory that
 * finishes with no entries and no read failure is recorded as empty. Ownership below a boundary is
 * worked out once and shared down the stack.
 */
#include "core/cleanup/scan/root_task_measurement.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/cleanup/rules/compiled_matcher.hpp"
#include "core/cleanup/rules/path_ownership.hpp"
#include "core/cleanup/requests/rule_entry_ownership.hpp"
#include "core/cleanup/requests/source_selection.hpp"
#include "core/filesystem/directory_walk_stack.hpp"
#include "core/filesystem/staging_names.hpp"
#include "base/logger.hpp"
#include "base/saturating.hpp"
#include "platform/facade_walks.hpp"
#include "core/cleanup/scan/scan_log_target.hpp"

namespace sorrelbay::core::cleanup {

using platform::EntryFacts;
using platform::EntryType;

namespace {

// Links, mount points and placeholders are never opened; sockets, FIFOs and devices are never
// entered either, so they are charged the same way.
bool placeholder_or_link(const EntryFacts& facts) noexcept {
    // Any refused attribute bit counts, whatever the reported type.
    return (facts.attributes & platform::kRefusedEntryAttributes) != 0 || facts.type == EntryType::Link ||
           facts.type == EntryType::Special;
}

bool real_directory(const EntryFacts& facts) noexcept {
    // The masked kind bits must equal exactly the directory bit, and the type must agree; neither
    // test alone is enough.
    return (facts.attributes & platform::kEntryKindAttributes) == platform::kAttributeDirectory && facts.type == EntryType::Directory;
}

void charge_skipped(const MeasurementContext& context, const std::filesystem::path& path, TaskMaps& maps) {
    // When no activation covers the path, nothing is charged.
    if (const auto* activation = rules::highest_precedence_activation_for_path(context.task, path, context.rules)) {
        util::saturating_accumulate(maps.totals[activation->rule_index].skipped_count, 1);
    }
}

// A directory of the walk: its name and handle and the names still to visit (never a path).
struct Frame : filesystem::WalkFrame {
    // Set as soon as any name is taken from the listing, even one skipped afterwards (staging,
    // excluded, failed stat), so such a directory is never recorded as empty.
    bool had_entry = false;
    // Set when a listing batch fails or when the handle could not be closed or reopened; it blocks
    // the empty-directory verdict.
    bool not_clean = false;
    // An exclusion lies inside it: its entries are tested one by one.
    bool exclusions_below = false;
    // Every directory below it needs a descent (a rule without a depth limit owns it).
    bool descends_always = false;
    // Who may own what lies below, when no boundary lies further down (shared with every frame
    // below), and the stack position of the directory it was worked out for.
    std::shared_ptr<const rules::OwnershipBelow> ownership;
    // The stack index the frame holding the ownership takes, because settle_ownership runs just
    // before push.
    std::size_t ownership_index = 0;

    explicit Frame(filesystem::WalkFrame&& opened) : filesystem::WalkFrame(std::move(opened)) {}
};

// Directories whose path progress reports when nothing else built it: as often as the platform's
// aggregate reports.
constexpr std::uint64_t kDirectoryProgressInterval = platform::kAggregateProgressEntryInterval;

// True when a rule without a depth limit has a boundary at or above the directory: then every
// directory below it needs a descent too, and the question is not asked again down there.
bool descent_certain_at(const MeasurementContext& context, const std::filesystem::path& directory) {
    const auto& task = context.task;
    // Without path keys no activation can be matched, so descent is never certain.
    if (task.path_keys == nullptr) return false;
    const rules::PathKeyRules& keys = *task.path_keys;
    const std::string key = keys.key(directory);
    // Both vectors are read at the same index, so the loop stops at the shorter one.
    for (std::size_t a = 0; a < task.activations.size() && a < task.activation_keys.size(); ++a) {
        const auto& activation = task.activations[a];
        if (activation.rule_index >= context.rules.size()) continue;
        if (!keys.key_is_within(key, task.activation_keys[a])) continue;
        // A matcher with no depth limit decides at once; limited rules never make descent certain
        // here.
        if (!rules::matcher_depth_limit(context.rules[activation.rule_index].matcher)) return true;
    }
    return false;
}

class PlanWalk {
public:
    PlanWalk(const MeasurementContext& context, TaskMaps& maps, const std::filesystem::path& base)
        : context_(context), maps_(maps), base_(base) {}

    // visit_root pushes a frame only for a directory that needs a descent. The loop then takes one
    // name at a time, refills from the lister when the buffered names run out, and finishes a
    // frame once both are exhausted.
    void run(const EntryFacts& facts) {
        util::LazyPath root(base_);
        visit_root(root, facts);
        while (!stack_.empty()) {
            // Returning here leaves frames on the stack, so finish_top never runs for them and no
            // directory is recorded as empty.
            if (context_.cancelled()) return;  // cut short: no empty-directory verdicts
            Frame& top = stack_.back();
            if (top.pos == top.names.size()) {
                if (top.lister) {
                    read_batch(top);
                } else {
                    finish_top();
                }
                continue;
            }
            // The name is moved out and pos advanced before any check, so each name is visited
            // once even when it is skipped.
            const std::filesystem::path name = std::move(top.names[top.pos++]);
            top.had_entry = true;
            // Deletion staging directories are never measured: what sits there is not the rule's.
            if (filesystem::is_staging_name(name)) continue;
            // The full path is built only if something calls get(). The lambda holds name by
            // reference, so it is valid only during this iteration.
            util::LazyPath child([this, &name] { return filesystem::walk_child_path(top_path(), name); });
            // Only frames marked as overlapping an exclusion test their entries, so most entries
            // never build a path here.
            if (top.exclusions_below && path_within_exclusions(context_.exclusions, child.get())) continue;
            // The stat is made relative to the parent's handle, not by path.
            auto child_facts = context_.fs.stat_at(top.dir, name);
            if (!child_facts) {
                charge_skipped(context_, child.get(), maps_);
                continue;
            }
            visit_child(child, *child_facts, name);
        }
    }

private:
    // Components from the ownership's directory down to an entry of the top directory.
    std::uint64_t depth_below_ownership(const Frame& top) const noexcept {
        // Example: with ownership_index 2 and a stack of 5 frames, the entries of the top
        // directory lie 3 components below the ownership's directory.
        return stack_.size() - top.ownership_index;
    }

    void measure_file(util::LazyPath& path, const std::filesystem::path& name, const EntryFacts& facts) {
        context_.reporter.record_scanned_file(path, facts.size);
        const rules::EntryFacts judged = matcher_facts_of(facts);
        const rules::RuleActivation* owner = nullptr;
        std::optional<std::filesystem::path> source;
        // With an OwnershipBelow on the top frame, the owner comes from that precomputed answer;
        // otherwise the whole task is resolved for the path.
        if (!stack_.empty() && stack_.back().ownership) {
            const Frame& top = stack_.back();
            const rules::EntryPlace place{name, depth_below_ownership(top), path};
            const auto* candidate = rules::resolve_entry_owner_below(*top.ownership, place, judged, context_.rules);
            // A file with no owner is still reported as scanned, but it is charged to no rule.
            if (candidate == nullptr) return;
            owner = candidate->activation;
            // The source is the boundary's child holding the entry, read from the walk's names.
            if (candidate->directory_depth <= top.ownership_index) {
                // Example: ownership_index 2 and directory_depth 1 give boundary frame 1. With 4
                // frames the source is the boundary joined with frame 2's name; with 2 frames the
                // file sits directly in the boundary, which is then the source.
                const std::size_t boundary = top.ownership_index - candidate->directory_depth;
                source = boundary + 1 == stack_.size() ? owner->boundary : owner->boundary / stack_[boundary + 1].name;
            }
        } else {
            owner = rules::resolve_entry_owner_in_task(context_.task, path.get(), judged, context_.rules);
            if (owner == nullptr) return;
        }
        // This also covers candidates deeper than the stack reaches, and the whole-task path.
        if (!source) source = source_path_for_entry(owner->boundary, path.get());
        util::saturating_accumulate(maps_.totals[owner->rule_index].file_count, 1);
        // operator[] creates the source's entry on its first file.
        auto& measured = maps_.sources[owner->rule_index][*source];
        util::saturating_accumulate(measured.file_count, 1);
        measured.note_modified(facts.modified_unix_ms);
        // Bytes go through add_file_bytes with the file's identity and measured link count, rather
        // than being added directly here.
        add_file_bytes(maps_, owner->rule_index, *source, facts.identity, facts.size,
                       platform::measured_link_count(facts));
    }

    // Works out who owns what lies below a new frame, unless the frame above already knows.
    void settle_ownership(Frame& frame, const Frame* parent, util::LazyPath& path) {
        // The same shared object is reused, and ownership_index keeps pointing at the frame it was
        // computed for, so depths keep counting from there.
        if (parent != nullptr && parent->ownership) {
            frame.ownership = parent->ownership;
            frame.ownership_index = parent->ownership_index;
            return;
        }
        // This runs only when no ancestor holds an ownership; stack_.size() is the index the frame
        // will take once pushed.
        if (auto below = rules::ownership_below(context_.task, path.get(), context_.rules)) {
            frame.ownership = std::make_shared<const rules::OwnershipBelow>(std::move(*below));
            frame.ownership_index = stack_.size();
        }
    }

    // The path of the directory on top of the stack, kept while it stays on top.
    const std::filesystem::path& top_path() {
        // The path is cached until push or finish_top resets it. With one frame, the top is the
        // base itself.
        if (!top_path_) {
            top_path_ = stack_.size() <= 1 ? base_ : filesystem::walk_frames_path(base_, stack_, stack_.size());
        }
        return *top_path_;
    }

    void read_batch(Frame& top) {
        // A failed refill charges one skip at the directory and leaves the frame to finish with
        // what was already listed.
        auto batch = filesystem::refill_walk_frame(top);
        if (!batch) {
            // An entry that cannot be read ends the listing; the directory is not known to be empty.
            charge_skipped(context_, top_path(), maps_);
            // This keeps a directory that was only partly read from being recorded as empty.
            top.not_clean = true;
        }
    }

    bool excluded_or_unwalkable(util::LazyPath& path, const std::filesystem::path& name, const EntryFacts& facts) {
        // Refused entries are tested first, so a link to a file is never measured as a file.
        if (placeholder_or_link(facts)) {
            charge_skipped(context_, path.get(), maps_);
            return true;
        }
        // Any remaining non-directory is measured, and the caller treats it as handled.
        if (facts.type != EntryType::Directory) {
            measure_file(path, name, facts);
            return true;
        }
        return false;
    }

    void visit_root(util::LazyPath& path, const EntryFacts& facts) {
        if (context_.cancelled()) return;
        // An excluded root is neither measured nor charged as skipped.
        if (path_within_exclusions(context_.exclusions, path.get())) return;
        // A root that is a file is measured under its base filename, and no walk starts.
        if (excluded_or_unwalkable(path, base_.filename(), facts)) return;
        context_.reporter.report_current_path(path.get());
        // A directory that needs no descent gets no frame, and so no empty-directory verdict
        // either.
        if (!rules::root_task_needs_descent(context_.task, path.get(), context_.rules)) return;
        auto dir = context_.fs.open_directory_no_follow(path.get());
        if (!dir) {
            count_unreadable_directory(context_, path.get(), maps_);
            return;
        }
        auto lister = context_.fs.list_directory(*dir);
        if (!lister) {
            count_unreadable_directory(context_, path.get(), maps_);
            return;
        }
        filesystem::WalkFrame opened;
        opened.dir = std::move(*dir);
        opened.lister = std::move(*lister);
        Frame frame(std::move(opened));
        // Overlap is tested at the root; below it, a child is tested only while its parent
        // overlapped.
        frame.exclusions_below = path_overlaps_exclusions(context_.exclusions, path.get());
        settle_ownership(frame, nullptr, path);
        // When an ownership is known, it answers; otherwise each activation's boundary is checked.
        frame.descends_always = frame.ownership ? rules::descent_certain_below(*frame.ownership)
                                                : descent_certain_at(context_, path.get());
        push(std::move(frame));
    }

    void visit_child(util::LazyPath& path, const EntryFacts& facts, const std::filesystem::path& name) {
        if (context_.cancelled()) return;
        if (excluded_or_unwalkable(path, name, facts)) return;
        Frame& parent = stack_.back();
        // Copied because push can reallocate stack_ and leave the reference dangling.
        const bool descends_always = parent.descends_always;
        // When descends_always is true, the short circuit asks neither the ownership nor the task.
        const bool descends =
            descends_always ||
            (parent.ownership ? rules::descent_needed_below(*parent.ownership, depth_below_ownership(parent))
                              : rules::root_task_needs_descent(context_.task, path.get(), context_.rules));
        if (!descends) {
            // A directory that needs no descent is only reported for progress; it is neither
            // recorded as empty nor charged.
            report_directory(path);
            return;
        }
        // Opened from its parent's handle: never through a link or onto another file system, and
        // the very directory that was listed.
        auto opened = filesystem::open_walk_frame(context_.fs, parent.dir, name, facts.identity);
        if (!opened) {
            count_unreadable_directory(context_, path.get(), maps_);
            return;
        }
        Frame frame(std::move(*opened));
        // Once a directory no longer overlaps an exclusion, its whole subtree skips the per-entry
        // test.
        frame.exclusions_below = parent.exclusions_below && path_overlaps_exclusions(context_.exclusions, path.get());
        settle_ownership(frame, &parent, path);
        // Once true, it stays true for every frame below.
        frame.descends_always = descends_always || (frame.ownership ? rules::descent_certain_below(*frame.ownership)
                                                                    : descent_certain_at(context_, path.get()));
        report_directory(path);
        push(std::move(frame));  // `parent` is not used after this
    }

    void report_directory(util::LazyPath& path) {
        // A path that is already built costs nothing to report. Otherwise only every
        // kDirectoryProgressInterval-th such directory builds and reports its path; the counter
        // advances only for unbuilt paths.
        if (path.built() || ++directories_ % kDirectoryProgressInterval == 0) {
            context_.reporter.report_current_path(path.get());
        }
    }

    void push(Frame frame) {
        stack_.push_back(std::move(frame));
        // The cached path belongs to the previous top.
        top_path_.reset();
        // A frame lower in the stack may have its handle closed to bound how many stay open. A
        // failed close charges a skip and blocks that directory's empty verdict.
        if (filesystem::WalkFrame* far = filesystem::frame_leaving_window(stack_)) {
            auto& directory = static_cast<Frame&>(*far);
            if (!filesystem::close_walk_frame(directory)) {
                // The index comes from pointer arithmetic into stack_, because frames hold names,
                // not paths.
                const auto index = static_cast<std::size_t>(&directory - stack_.data());
                charge_skipped(context_, frame_path(index), maps_);
                directory.not_clean = true;
            }
        }
    }

    std::filesystem::path frame_path(std::size_t index) const {
        // Index 0 is the base; deeper frames join index + 1 frame names onto it.
        return index == 0 ? base_ : filesystem::walk_frames_path(base_, stack_, index + 1);
    }

    void finish_top() {
        Frame& done = stack_.back();
        // The identity comes from the open handle, so record_empty_directory does not reopen the
        // directory by path.
        if (!done.had_entry && !done.not_clean) {
            record_empty_directory(context_, top_path(), done.dir.identity, maps_);
        }
        bool reopened = true;
        // If the frame below had its handle closed, it is reopened from the finishing frame's
        // handle, which must itself still be open, before the pop.
        if (filesystem::WalkFrame* below = filesystem::frame_below_top(stack_); below && !filesystem::walk_frame_open(*below)) {
            reopened = filesystem::walk_frame_open(done) && filesystem::reopen_walk_frame(context_.fs, *below, done).has_value();
        }
        stack_.pop_back();
        top_path_.reset();
        // If the parent cannot be reopened, it cannot be listed further.
        if (reopened || stack_.empty()) return;
        // It cannot be reached again as the directory it was: its remaining entries stay unread.
        Frame& parent = stack_.back();
        // After the pop, top_path() is the parent's path.
        charge_skipped(context_, top_path(), maps_);
        parent.not_clean = true;
        // Clearing the names, pos and lister makes the parent finish on the next pass of the loop.
        parent.names.clear();
        parent.pos = 0;
        parent.lister.reset();
    }

    const MeasurementContext& context_;
    TaskMaps& maps_;
    const std::filesystem::path& base_;
    std::vector<Frame> stack_;
    std::optional<std::filesystem::path> top_path_;
    std::uint64_t directories_ = 0;
};

// The fast path needs a real directory root, exactly one activation whose boundary keys equal the
// root, a match-everything rule that does not own directories, and no exclusion touching the root.
bool fast_path_applies(const MeasurementContext& context, const EntryFacts& root_facts) {
    const auto& task = context.task;
    if (!real_directory(root_facts)) return false;
    if (task.activations.size() != 1) return false;
    const auto& activation = task.activations.front();
    if (activation.rule_index >= context.rules.size()) return false;
    // Keys are compared, not raw paths.
    if (task.path_keys == nullptr || task.path_keys->key(activation.boundary) != task.path_keys->key(task.root)) {
        return false;
    }
    const auto& rule = context.rules[activation.rule_index];
    // The aggregate yields only file totals and sources, with no empty-directory records, so a
    // rule that owns directories is walked instead.
    if (rule.matcher.kind != rules::CompiledMatcherKind::All || rule.owns_directories) return false;
    return !path_overlaps_exclusions(context.exclusions, task.root);
}

// True when the aggregate measured the root; false when the walk must measure it instead.
// `cancelled` is set when the aggregate stopped for a cancellation.
bool try_aggregate(const MeasurementContext& context, TaskMaps& maps, bool& cancelled) {
    const auto& root = context.task.root;
    // front() is valid because fast_path_applies required exactly one activation.
    const auto rule_index = context.task.activations.front().rule_index;
    // Progress reported during the aggregate collects here, so it can be committed on success or
    // rolled back otherwise.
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
        for (const auto& entry : result->entries) {
            // Each entry's path becomes a source, and add merges it into any totals already there.
            sources[entry.path].add(SourceTotals{entry.newest_modified_ms, entry.bytes, entry.file_count});
        }
        add_partly_linked_files(maps, rule_index, std::move(result->partly_linked));
        SORRELBAY_LOG(log::Level::Debug, kScanTarget,
                      log::Event("cleanup_directory_aggregate_finished")
                          .raw("strategy", result->strategy)
                          .field("file_count", result->total_files)
                          .field("bytes", result->total_bytes)
                          .field("skipped_count", result->skipped_entry_count)
                          .text());
        return true;
    }
    // On cancellation the progress is rolled back and the caller returns without walking.
    if (result.error().kind == platform::DirectoryAggregateError::Kind::Cancelled) {
        context.reporter.roll_back_aggregate(state);
        cancelled = true;
        return false;
    }
    // An empty message is replaced with fixed text for the log.
    const std::string message =
        result.error().message.empty() ? std::string("directory aggregate unavailable") : result.error().message;
    SORRELBAY_LOG(log::Level::Warn, kScanTarget,
                  log::Event("cleanup_directory_aggregate_fallback").field("error", message).text());
    // Rolled back so the walk that follows does not report these files a second time.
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
    // A cancelled, excluded or unstatable root leaves the maps untouched.
    if (context.cancelled()) return;
    const auto& root = context.task.root;
    if (path_within_exclusions(context.exclusions, root)) return;
    auto facts = context.fs.stat_path(root);
    if (!facts) return;
    if (context.aggregate && fast_path_applies(context, *facts)) {
        bool cancelled = false;
        // maps are written only on success, so after a failed aggregate the walk starts from clean
        // totals.
        if (try_aggregate(context, maps, cancelled) || cancelled) return;
    }
    measure_plan_entry(context, root, *facts, maps);
}

void measure_plan_entry(const MeasurementContext& context, const std::filesystem::path& path,
                        const EntryFacts& facts, TaskMaps& maps) {
    PlanWalk(context, maps, path).run(facts);
}

void record_empty_directory(const MeasurementContext& context, const std::filesystem::path& directory,
                            TaskMaps& maps) {
    // With no identity, the overload below reads it by opening the directory.
    record_empty_directory(context, directory, std::nullopt, maps);
}

void record_empty_directory(const MeasurementContext& context, const std::filesystem::path& directory,
                            const std::optional<platform::EntryIdentity>& identity, TaskMaps& maps) {
    // Only a rule that owns the directory as a directory records it; with none, nothing is
    // counted.
    const auto owner = rules::resolve_directory_owner_in_task(context.task, directory, context.rules);
    if (!owner) return;
    auto& map = maps.empty_directories[*owner];
    // A directory already recorded is neither added again nor counted as skipped.
    if (map.contains(directory)) return;
    auto& totals = maps.totals[*owner];
    // Once a rule holds kEmptyDirectoryLimit entries, every further distinct directory adds 1 to
    // its skipped count instead.
    if (map.size() >= kEmptyDirectoryLimit) {
        util::saturating_accumulate(totals.skipped_count, 1);
        return;
    }
    if (identity) {
        map.emplace(directory, DirectoryIdentity{identity->volume, identity->index});
        return;
    }
    // Opened without following links only to read its identity; a failure counts as one skip.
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
