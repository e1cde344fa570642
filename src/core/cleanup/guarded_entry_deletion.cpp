/*
 * Deletes one entry found by a rule's content walk and, for a directory, whatever the rule may
 * delete below it, checking the entry again just before each change. GuardedWalk::examine turns an
 * entry into either a final bool result or a DirectoryFrame to walk. GuardedWalk::run keeps those
 * frames on an explicit stack and visits each listed name in turn. When a frame ends, run pops it
 * and passes a failure up to the parent's all_deleted. A directory is deleted in one piece only
 * when examine_directory's conditions hold; otherwise, or when that attempt fails cleanly, it is
 * listed and walked one name at a time. Every tally goes into the caller's RuleItemCounters, and
 * the free functions below supply the path checks, the capped failure logging and the accounting
 * for a partial delete.
 */
#include "core/cleanup/guarded_entry_deletion.hpp"

#include <optional>
#include <utility>
#include <variant>

#include "core/cleanup/directory_tree_measure.hpp"
#include "core/filesystem/staging_names.hpp"
#include "core/shared/bounded_log_value.hpp"
#include "core/shared/path_guard.hpp"
#include "core/shared/path_text.hpp"
#include "core/util/logger.hpp"
#include "core/util/saturating.hpp"
#include "platform/facade_paths.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::core::cleanup {

namespace fs = std::filesystem;
using filesystem::PermanentDeleteTarget;
using platform::DeletionFacts;
using platform::EntryType;

namespace {

// Attribute bits that make an entry count as a link whatever type it reports; is_link also accepts
// EntryType::Link.
inline constexpr std::uint32_t kLinkMask = 0x441400;
// Holds every kLinkMask bit plus 0x10, so plain_directory rejects an entry that has any link bit
// set.
inline constexpr std::uint32_t kDirectoryCheckMask = 0x441410;

// A null file_system in the context means the system's deletion file system.
platform::DeletionFileSystem& file_system_of(const RuleWalkContext& context) {
    return context.file_system ? *context.file_system : platform::system_deletion_file_system();
}

bool is_link(const DeletionFacts& facts) { return (facts.attributes & kLinkMask) != 0 || facts.type == EntryType::Link; }

// Both the masked attributes and the type must agree; attribute bits outside the mask do not
// matter.
bool plain_directory(const DeletionFacts& facts) {
    return (facts.attributes & kDirectoryCheckMask) == platform::kAttributeDirectory && facts.type == EntryType::Directory;
}

// With no guard callback the walk is never stopped.
bool guard_says_stop(const RuleWalkContext& context) {
    return context.process_guard_stop && context.process_guard_stop();
}

bool excluded(const RuleWalkContext& context, const fs::path& entry) {
    for (const auto* list : {&context.excluded_roots, &context.excluded_derived_roots}) {
        for (const auto& path : *list) {
            if (platform::platform_path_is_within(entry, path)) return true;
        }
    }
    return false;
}

// Counts without logging; the two-argument fail logs first through log_item_failure, which never
// touches failed_item_count.
void count_failure(RuleItemCounters& counters) { util::saturating_accumulate(counters.failed_item_count, 1); }

void report_progress(const RuleWalkContext& context, const fs::path& item, const RuleItemCounters& counters) {
    if (context.item_progress) context.item_progress(item, counters);
}

// A directory of the careful walk, open as a deletion target until it is removed or left.
struct DirectoryFrame {
    // The path as reached through the parent's path and the listed name; used to open the
    // directory, revalidate it and remove it.
    fs::path path;
    // Resolved path from ensure_path_inside_rule_root; each child gets it as parent_directory, and
    // every revalidation compares against it.
    fs::path canonical;
    // Stays open for the whole walk; finish_directory passes its identity to
    // empty_directory_removable and then moves it into the removal.
    PermanentDeleteTarget target;
    // The full listing taken before any child is visited, so names created later are not seen.
    std::vector<fs::path> names;
    std::size_t pos = 0;
    // Cleared by a staging name, a child left in place, or a listing error; finish_directory then
    // keeps a directory that had names.
    bool all_deleted = true;
};

// What examining one entry gives: the entry's result, or a directory to walk.
using Examined = std::variant<bool, DirectoryFrame>;

// Lives for one delete_entry_guarded call and holds references to the caller's counters and
// context, so both must outlive it.
class GuardedWalk {
public:
    GuardedWalk(RuleItemCounters& counters, const RuleWalkContext& context)
        : counters_(counters), context_(context), fs_(file_system_of(context)) {}

    bool run(const fs::path& entry, const fs::path& parent_directory);

private:
    Examined examine(const fs::path& entry, const fs::path& parent_directory);
    bool delete_file(const fs::path& entry, const fs::path& parent_directory, PermanentDeleteTarget target);
    Examined examine_directory(const fs::path& entry, const fs::path& parent_directory, PermanentDeleteTarget target);
    Examined start_careful_walk(const fs::path& entry, const fs::path& parent_directory, PermanentDeleteTarget target);
    bool finish_directory(DirectoryFrame& frame);

    // Returns false so callers can write `return fail()` from functions returning bool or
    // Examined, since bool converts into the variant.
    bool fail() {
        count_failure(counters_);
        return false;
    }
    bool fail(const fs::path& path, std::string_view step, std::string_view error) {
        log_item_failure(path, step, error, counters_);
        return fail();
    }

    RuleItemCounters& counters_;
    const RuleWalkContext& context_;
    platform::DeletionFileSystem& fs_;
};

bool GuardedWalk::run(const fs::path& entry, const fs::path& parent_directory) {
    // A top-level file, a skipped entry or an early failure needs no stack.
    Examined first = examine(entry, parent_directory);
    if (auto* done = std::get_if<bool>(&first)) return *done;

    std::vector<DirectoryFrame> stack;
    stack.push_back(std::move(std::get<DirectoryFrame>(first)));
    while (true) {
        // `top` refers into the vector, so it is valid only until the next push_back, which may
        // reallocate.
        DirectoryFrame& top = stack.back();
        // Left empty on the paths that keep the frame; set only on paths that reach the pop below.
        std::optional<bool> finished;
        if (top.pos == top.names.size()) {
            finished = finish_directory(top);
        } else if (guard_says_stop(context_)) {
            // The rest of this directory is not visited.
            finished = fail();
        } else {
            // pos advances before the child is examined, so after a pushed child finishes, this
            // frame resumes at the next name.
            const fs::path name = top.names[top.pos++];
            // Names accepted by is_staging_name are neither examined nor deleted, and they keep
            // this directory from being removed.
            if (filesystem::is_staging_name(name)) {
                top.all_deleted = false;
                continue;
            }
            // The directory is checked again before every child; if it changed, the frame ends as
            // a failure and the names not yet visited stay untouched.
            if (!revalidate_directory_path(fs_, top.path, top.canonical)) {
                finished = fail();
            } else {
                Examined child = examine(top.path / name, top.canonical);
                // An excluded, declined or failed child leaves this directory in place.
                if (auto* done = std::get_if<bool>(&child)) {
                    if (!*done) top.all_deleted = false;
                } else {
                    stack.push_back(std::move(std::get<DirectoryFrame>(child)));  // `top` is not used after this
                }
                continue;
            }
        }
        stack.pop_back();
        if (stack.empty()) return *finished;
        // A child directory left in place keeps its parent too: if a/b keeps one file, b finishes
        // false, a.all_deleted becomes false, and a is not removed.
        if (!*finished) stack.back().all_deleted = false;
    }
}

Examined GuardedWalk::examine(const fs::path& entry, const fs::path& parent_directory) {
    // Excluded entries are passed over without a log line or a failure count.
    if (excluded(context_, entry)) return false;
    if (guard_says_stop(context_)) return fail();

    const fs::path parent = entry.parent_path();
    // A root path whose parent_path is itself, an empty parent, or a parent no longer resolving to
    // parent_directory all fail before the entry is read.
    if (parent.empty() || parent == entry || !revalidate_directory_path(fs_, parent, parent_directory)) {
        return fail(entry, "revalidate_parent", "directory identity changed");
    }

    auto facts = fs_.stat_path(entry);
    if (!facts) {
        // An access-denied entry is not deleted either: it counts as a failure like any other.
        return fail(entry, "inspect_entry", facts.error().display());
    }
    // With no matcher every entry is selected.
    const auto selected_by_matcher = [&] {
        return !context_.matcher || context_.matcher(context_.rule_root, entry, *facts);
    };
    // A link the rule selects and owns counts as a failure and is never deleted or entered; any
    // other link is passed over quietly.
    if (is_link(*facts)) {
        if (!selected_by_matcher()) return false;
        if (context_.entry_owned_by_rule && !context_.entry_owned_by_rule(entry, *facts)) return false;
        return fail(entry, "validate_entry", "selected entry is a link");
    }
    if (facts->type == EntryType::Special) {
        // Never deleted and never entered.
        if (!selected_by_matcher()) return false;
        if (context_.entry_owned_by_rule && !context_.entry_owned_by_rule(entry, *facts)) return false;
        util::saturating_accumulate(counters_.skipped_item_count, 1);
        return false;
    }

    // The opened target is checked again for link bits, and file versus directory is decided from
    // it rather than from the earlier stat.
    auto target = filesystem::open_deletion_target(entry, fs_);
    if (!target) return fail(entry, "prepare_delete", target.error().message);
    if ((target->attributes() & kLinkMask) != 0) return fail(entry, "validate_entry", "prepared entry is a link");
    if (!target->is_directory()) return delete_file(entry, parent_directory, std::move(*target));
    return examine_directory(entry, parent_directory, std::move(*target));
}

bool GuardedWalk::delete_file(const fs::path& entry, const fs::path& parent_directory, PermanentDeleteTarget target) {
    // Matcher and ownership see the facts of the opened target; a declined file returns false
    // without a failure count.
    if (context_.matcher && !context_.matcher(context_.rule_root, entry, target.facts())) return false;
    if (context_.entry_owned_by_rule && !context_.entry_owned_by_rule(entry, target.facts())) return false;
    // Counted as matched before the last checks, so a file that then fails adds to matched_bytes
    // but not to released_bytes.
    util::saturating_accumulate(counters_.matched_bytes, target.size());

    const fs::path parent = entry.parent_path();
    // The parent is checked once more right before deletion; this failure and a changed file below
    // are counted but not logged.
    if (parent.empty() || !revalidate_directory_path(fs_, parent, parent_directory)) return fail();
    auto fresh = fs_.stat_path(entry);
    if (!fresh) return fail(entry, "inspect_entry", fresh.error().display());
    // The file must still have no masked attribute bits, still be a regular file, and keep the
    // size and modification time it was opened with.
    const bool unchanged = (fresh->attributes & kDirectoryCheckMask) == 0 && fresh->type == EntryType::File &&
                           fresh->size == target.size() && fresh->modified_unix_ms == target.modified_unix_ms();
    if (!unchanged) return fail();

    // The size is read before the target is moved into the delete call.
    const std::uint64_t size = target.size();
    auto deleted = filesystem::permanently_delete_file_or_directory(std::move(target), size, 1);
    if (deleted) {
        util::saturating_accumulate(counters_.released_bytes, size);
        util::saturating_accumulate(counters_.affected_item_count, 1);
    } else {
        // A failed delete still adds whatever bytes and items its error reports as already
        // released.
        log_item_failure(entry, "delete_file", deleted.error().message, counters_);
        util::saturating_accumulate(counters_.released_bytes, deleted.error().released_bytes);
        util::saturating_accumulate(counters_.affected_item_count, deleted.error().affected_item_count);
        count_failure(counters_);
    }
    // Reported after success and failure alike.
    report_progress(context_, entry, counters_);
    return deleted.has_value();
}

Examined GuardedWalk::examine_directory(const fs::path& entry, const fs::path& parent_directory,
                                        PermanentDeleteTarget target) {
    // One-piece deletion requires the whole_directory flag, no overlap with the exclusion chain,
    // an entry directly under the rule root, and ownership (or no ownership callback).
    const bool whole = context_.whole_directory &&
                       !chained_paths_overlap_any(entry, context_.excluded_roots, context_.excluded_derived_roots) &&
                       parent_directory == context_.rule_root &&
                       (!context_.entry_owned_by_rule || context_.entry_owned_by_rule(entry, target.facts()));
    if (!whole) return start_careful_walk(entry, parent_directory, std::move(target));

    const util::CancellationCheck stop = context_.process_guard_stop ? context_.process_guard_stop
                                                                     : util::never_cancelled();
    // The guard is also handed to the delete itself, so one-piece deletion can stop partway.
    auto outcome = filesystem::permanently_delete_directory_contents(std::move(target), stop);
    if (outcome) {
        // On success everything matched was released, so both totals grow by the same amount.
        util::saturating_accumulate(counters_.matched_bytes, outcome->released_bytes);
        util::saturating_accumulate(counters_.released_bytes, outcome->released_bytes);
        util::saturating_accumulate(counters_.affected_item_count, outcome->affected_item_count);
        util::saturating_accumulate(counters_.skipped_item_count, outcome->skipped_count);
        if (outcome->released_bytes != 0 || outcome->affected_item_count != 0) report_progress(context_, entry, counters_);
        // Only a definite "not found" means the directory went with its contents.
        auto left = fs_.stat_path(entry);
        // A directory still present, or any other stat error, returns false without counting a
        // failure.
        return !left && left.error().kind() == platform::IoErrorKind::NotFound;
    }
    const auto& error = outcome.error();
    // A clean, unstopped failure falls back to the careful walk; the first target was moved into
    // the attempt, so the entry is opened again.
    if (!error.partial && !guard_says_stop(context_)) {
        SORRELBAY_LOG(log::Level::Info, kRuleExecutionLogTarget,
                      log::Event("cleanup_complete_directory_fallback")
                          .field("path", platform::platform_display_path(entry))
                          .raw("error", bounded_log_value_of_str(error.message))
                          .text());
        auto reopened = filesystem::open_deletion_target(entry, fs_);
        if (!reopened) return fail(entry, "prepare_delete", reopened.error().message);
        return start_careful_walk(entry, parent_directory, std::move(*reopened));
    }
    // A partial or stopped attempt is not retried; measure_partial_remainder logs it and counts
    // one failure.
    measure_partial_remainder(entry, error, context_.process_guard_stop, counters_);
    report_progress(context_, entry, counters_);
    return false;
}

Examined GuardedWalk::start_careful_walk(const fs::path& entry, const fs::path& parent_directory,
                                         PermanentDeleteTarget target) {
    // Requires a link-free plain directory that resolves inside the rule root, and yields its
    // resolved path.
    auto canonical = ensure_path_inside_rule_root(fs_, entry, context_.rule_root);
    if (!canonical) return fail(entry, "validate_directory", canonical.error());
    // The resolved parent must still be the directory the entry was listed from.
    if (canonical->parent_path() != parent_directory) {
        return fail(entry, "revalidate_parent", "canonical parent changed");
    }

    DirectoryFrame frame{entry, *canonical, std::move(target), {}, 0, true};
    auto dir = fs_.open_directory_no_follow(entry);
    // An open error takes the same failure path as a listing error.
    auto lister = dir ? fs_.list_directory(*dir) : Unexpected(dir.error());
    if (!lister) return fail(entry, "read_directory", lister.error().display());
    while (true) {
        auto batch = (*lister)->next_batch(0x2000);
        // A read error keeps the names gathered so far and counts one failure; those names are
        // still walked, but the directory will not be removed.
        if (!batch) {
            log_item_failure(entry, "read_entry", batch.error().display(), counters_);
            count_failure(counters_);
            frame.all_deleted = false;
            break;
        }
        // An empty batch ends the listing.
        if (batch->empty()) break;
        frame.names.insert(frame.names.end(), std::make_move_iterator(batch->begin()),
                           std::make_move_iterator(batch->end()));
    }
    // Checked after listing so the names belong to the same directory identity that is walked.
    if (!revalidate_directory_path(fs_, entry, *canonical)) {
        return fail(entry, "revalidate_directory", "directory identity changed");
    }
    return frame;
}

bool GuardedWalk::finish_directory(DirectoryFrame& frame) {
    // A directory listed with no names is removed only when empty_directory_removable approves;
    // without that callback it stays, and no failure is counted.
    if (frame.names.empty()) {
        if (!context_.empty_directory_removable ||
            !context_.empty_directory_removable(frame.path, frame.target.identity())) {
            return false;
        }
    } else if (!frame.all_deleted) {
        return false;
    }
    // A revalidation failure here is counted without a log line.
    if (!revalidate_directory_path(fs_, frame.path, frame.canonical)) return fail();
    auto removed = filesystem::permanently_remove_empty_directory(std::move(frame.target));
    if (!removed) return fail(frame.path, "delete_empty_directory", removed.error().message);
    // Counts both directories that were empty when listed and those the walk emptied.
    util::saturating_accumulate(counters_.removed_empty_directory_count, 1);
    return true;
}

}  // namespace

bool delete_entry_guarded(const fs::path& entry, const fs::path& parent_directory, RuleItemCounters& counters,
                          const RuleWalkContext& context) {
    // Each call runs its own walk, but the counters keep adding up across calls.
    GuardedWalk walk(counters, context);
    return walk.run(entry, parent_directory);
}

Result<fs::path, std::string> ensure_path_inside_rule_root(const fs::path& directory, const fs::path& rule_root) {
    return ensure_path_inside_rule_root(platform::system_deletion_file_system(), directory, rule_root);
}

// Checks in order: no links along the path, a plain directory, a resolved path, and containment in
// the rule root; the first failure becomes the error text.
Result<fs::path, std::string> ensure_path_inside_rule_root(platform::DeletionFileSystem& fs, const fs::path& directory,
                                                           const fs::path& rule_root) {
    if (auto guarded = ensure_path_has_no_links(directory); !guarded) return Unexpected(guarded.error().message);
    auto facts = fs.stat_path(directory);
    if (!facts) return Unexpected(facts.error().display());
    if (!plain_directory(*facts)) return Unexpected(std::string("the cleanup path is no longer a regular directory"));
    auto resolved = resolve_link_free_path(directory);
    if (!resolved) return Unexpected(resolved.error().message);
    if (!platform::platform_path_is_within(*resolved, rule_root)) {
        return Unexpected(std::string("the cleanup path escaped the rule root"));
    }
    return std::move(*resolved);
}

bool revalidate_directory_path(const fs::path& path, const fs::path& expected) {
    return revalidate_directory_path(platform::system_deletion_file_system(), path, expected);
}

// Any failing check returns a plain false with no detail; callers supply their own log text.
bool revalidate_directory_path(platform::DeletionFileSystem& fs, const fs::path& path, const fs::path& expected) {
    if (!ensure_path_has_no_links(path)) return false;
    auto facts = fs.stat_path(path);
    if (!facts || !plain_directory(*facts)) return false;
    auto canonical = platform::canonicalize_path(path);
    return canonical && platform::platform_paths_equivalent(*canonical, expected);
}

// Calls with a count below the limit log the item; the call at exactly the limit writes one
// suppression line; later calls stay silent. With a limit of 20, the 21st call writes the
// suppression line and the 22nd onward write nothing.
void log_item_failure(const fs::path& path, std::string_view step, std::string_view error,
                      RuleItemCounters& counters) {
    const std::uint64_t n = counters.logged_failure_count;
    if (n < kLoggedItemFailureLimit) {
        SORRELBAY_LOG(log::Level::Warn, kRuleExecutionLogTarget,
                      log::Event("cleanup_item_failed")
                          .raw("path", bounded_log_value_of_path(path))
                          .raw("stage", step)
                          .raw("outcome", "skipped")
                          .raw("error", bounded_log_value_of_str(error))
                          .text());
    } else if (n == kLoggedItemFailureLimit) {
        SORRELBAY_LOG(log::Level::Warn, kRuleExecutionLogTarget,
                      log::Event("cleanup_item_failures_suppressed").raw("additional_failures", "true").text());
    }
    util::saturating_accumulate(counters.logged_failure_count, 1);
}

void measure_partial_remainder(const fs::path& directory, const filesystem::PermanentDeleteError& error,
                               const util::CancellationCheck& process_guard_stop, RuleItemCounters& counters) {
    log_item_failure(directory, "delete_directory", error.message, counters);
    DirectoryTreeMeasure remainder;
    // The remainder is measured only when the error reports it moved back and the guard has not
    // stopped the rule; otherwise it adds zero bytes.
    if (error.remainder_restored && !(process_guard_stop && process_guard_stop())) {
        remainder = measure_matching_directory_tree(directory, directory, {}, {}, {});
        // Entries the measurement skipped are logged, not counted as failures.
        if (remainder.skipped_count != 0) {
            SORRELBAY_LOG(log::Level::Warn, kRuleExecutionLogTarget,
                          log::Event("cleanup_partial_remainder_measurement_incomplete")
                              .raw("path", bounded_log_value_of_path(directory))
                              .field("skipped_count", remainder.skipped_count)
                              .text());
        }
    }
    // Matched bytes are released plus remaining: released 100 and remaining 40 adds 140 to matched
    // and 100 to released.
    util::saturating_accumulate(counters.matched_bytes, util::saturating_add(error.released_bytes, remainder.bytes));
    util::saturating_accumulate(counters.released_bytes, error.released_bytes);
    util::saturating_accumulate(counters.affected_item_count, error.affected_item_count);
    count_failure(counters);
}

}  // namespace sorrelbay::core::cleanup
