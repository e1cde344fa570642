#include "core/cleanup/apply/guarded_entry_deletion.hpp"

#include <functional>
#include <optional>
#include <utility>
#include <variant>

#include "core/cleanup/requests/directory_tree_measure.hpp"
#include "core/filesystem/directory_walk_stack.hpp"
#include "core/filesystem/staging_names.hpp"
#include "core/shared/bounded_log_value.hpp"
#include "core/shared/path_guard.hpp"
#include "core/shared/path_text.hpp"
#include "base/lazy_path.hpp"
#include "base/logger.hpp"
#include "base/saturating.hpp"
#include "platform/facade_paths.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::core::cleanup {

namespace fs = std::filesystem;
using filesystem::PermanentDeleteTarget;
using platform::EntryFacts;
using platform::DirectoryHandle;
using platform::EntryType;

namespace {


platform::DeletionFileSystem& file_system_of(const RuleWalkContext& context) {
    return context.file_system ? *context.file_system : platform::system_deletion_file_system();
}

bool is_link(const EntryFacts& facts) { return (facts.attributes & platform::kRefusedEntryAttributes) != 0 || facts.type == EntryType::Link; }

bool plain_directory(const EntryFacts& facts) {
    return (facts.attributes & platform::kEntryKindAttributes) == platform::kAttributeDirectory && facts.type == EntryType::Directory;
}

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

// Where a directory stands against the exclusions: its entries need a look only when an excluded
// path lies inside it, so a walk far from every exclusion builds no path for them.
enum class ExclusionScope : std::uint8_t { None, Below, Inside };

ExclusionScope exclusion_scope_of(const RuleWalkContext& context, const fs::path& directory) {
    if (excluded(context, directory)) return ExclusionScope::Inside;
    for (const auto* list : {&context.excluded_roots, &context.excluded_derived_roots}) {
        for (const auto& path : *list) {
            if (platform::platform_path_is_within(path, directory)) return ExclusionScope::Below;
        }
    }
    return ExclusionScope::None;
}

// A directory of the careful walk: its name and handle, the names still to visit.
struct DirectoryFrame : filesystem::WalkFrame {
    bool all_deleted = true;
    // Given up (the process guard stopped, or its handle could not be got back after the walk
    // went far below it): nothing more in it is visited, and it finishes as one failed item.
    bool abandoned = false;
    ExclusionScope exclusions = ExclusionScope::None;

    explicit DirectoryFrame(filesystem::WalkFrame&& opened) : filesystem::WalkFrame(std::move(opened)) {}
};

// What examining one entry gives: the entry's result, or a directory to walk.
using Examined = std::variant<bool, DirectoryFrame>;

class GuardedWalk {
public:
    GuardedWalk(RuleItemCounters& counters, const RuleWalkContext& context, const DirectoryHandle& parent,
                const fs::path& parent_path)
        : counters_(counters),
          context_(context),
          fs_(file_system_of(context)),
          parent_(parent),
          parent_path_(parent_path),
          parent_exclusions_(exclusion_scope_of(context, parent_path)),
          at_rule_root_(parent_path == context.rule_root),
          base_depth_(at_rule_root_ ? std::optional<std::uint64_t>(0)
                                    : rules::depth_below(context.rule_root, parent_path)) {}

    bool run(const fs::path& entry);

private:
    // The directory whose entries are being examined: the top frame, or the walk's parent.
    const DirectoryHandle& current_dir() const { return stack_.empty() ? parent_ : stack_.back().dir; }
    ExclusionScope current_exclusions() const {
        return stack_.empty() ? parent_exclusions_ : stack_.back().exclusions;
    }
    const fs::path& current_path() {
        if (!current_path_) current_path_ = filesystem::walk_frames_path(parent_path_, stack_, stack_.size());
        return *current_path_;
    }
    util::LazyPath entry_path(const fs::path& name) {
        return util::LazyPath([this, &name] { return filesystem::walk_child_path(current_path(), name); });
    }
    // An entry of the directory being examined, as the rule's tests see it.
    WalkedEntry walked(const fs::path& name, util::LazyPath& path) const {
        const std::optional<std::uint64_t> depth =
            base_depth_ ? std::optional<std::uint64_t>(*base_depth_ + stack_.size() + 1) : std::nullopt;
        const fs::path* top = !at_rule_root_ ? nullptr : stack_.empty() ? &name : &stack_.front().name;
        return WalkedEntry{name, depth, top, path};
    }
    // Nothing inside a directory this deep could be taken, and no empty directory in it removed.
    bool beyond_depth_limit(const WalkedEntry& entry) const {
        return context_.depth_limit && !context_.empty_directory_removable && entry.depth &&
               *entry.depth >= *context_.depth_limit;
    }

    Examined examine(const fs::path& name);
    bool delete_file(const WalkedEntry& entry, PermanentDeleteTarget target);
    Examined examine_directory(const WalkedEntry& entry, PermanentDeleteTarget target);
    Examined open_directory(const fs::path& name, util::LazyPath& path, const platform::EntryIdentity& identity);
    void push(DirectoryFrame frame);
    bool finish_top();

    bool fail() {
        counters_.count_failure();
        return false;
    }
    bool fail(util::LazyPath& path, std::string_view step, std::string_view error) {
        log_failure(path, step, error);
        return fail();
    }
    // The item-failure log, building the path only when a line is written.
    void log_failure(util::LazyPath& path, std::string_view step, std::string_view error) {
        if (counters_.logged_failure_count < kLoggedItemFailureLimit) {
            log_item_failure(path.get(), step, error, counters_);
        } else {
            log_item_failure({}, step, error, counters_);
        }
    }
    void report_progress(util::LazyPath& path) {
        if (context_.item_progress) context_.item_progress(path, counters_);
    }

    RuleItemCounters& counters_;
    const RuleWalkContext& context_;
    platform::DeletionFileSystem& fs_;
    const DirectoryHandle& parent_;
    const fs::path& parent_path_;
    const ExclusionScope parent_exclusions_;
    const bool at_rule_root_;
    const std::optional<std::uint64_t> base_depth_;  // of the walk's parent below the rule root
    std::vector<DirectoryFrame> stack_;
    std::optional<fs::path> current_path_;  // of the top frame, while it stays on top
};

bool GuardedWalk::run(const fs::path& entry) {
    Examined first = examine(entry);
    if (auto* done = std::get_if<bool>(&first)) return *done;
    push(std::move(std::get<DirectoryFrame>(first)));

    while (true) {
        DirectoryFrame& top = stack_.back();
        std::optional<bool> finished;
        if (top.abandoned) {
            finished = finish_top();
        } else if (top.pos == top.names.size()) {
            auto more = filesystem::refill_walk_frame(top);
            if (!more) {
                // What the listing did not return stays; the directory with it.
                util::LazyPath path([this] { return current_path(); });
                fail(path, "read_entry", more.error().display());
                top.all_deleted = false;
                finished = finish_top();
            } else if (*more) {
                continue;
            } else {
                finished = finish_top();
            }
        } else if (guard_says_stop(context_)) {
            // The rest of this directory is not visited.
            top.all_deleted = false;
            top.abandoned = true;
            continue;
        } else {
            const fs::path name = std::move(top.names[top.pos++]);
            Examined child = examine(name);
            if (auto* done = std::get_if<bool>(&child)) {
                if (!*done) stack_.back().all_deleted = false;
            } else {
                push(std::move(std::get<DirectoryFrame>(child)));  // `top` is not used after this
            }
            continue;
        }
        if (stack_.empty()) return *finished;
        if (!*finished) stack_.back().all_deleted = false;
    }
}

void GuardedWalk::push(DirectoryFrame frame) {
    stack_.push_back(std::move(frame));
    current_path_.reset();
    if (filesystem::WalkFrame* far = filesystem::frame_leaving_window(stack_)) {
        if (auto closed = filesystem::close_walk_frame(*far); !closed) {
            // The names read so far are visited; the rest of that directory stays.
            auto& directory = static_cast<DirectoryFrame&>(*far);
            util::LazyPath path([this, &directory] {
                const auto index = static_cast<std::size_t>(&directory - stack_.data());
                return filesystem::walk_frames_path(parent_path_, stack_, index + 1);
            });
            fail(path, "read_entry", closed.error().display());
            directory.all_deleted = false;
        }
    }
}

Examined GuardedWalk::examine(const fs::path& name) {
    util::LazyPath path = entry_path(name);
    switch (current_exclusions()) {
        case ExclusionScope::Inside: return false;
        case ExclusionScope::Below:
            if (excluded(context_, path.get())) return false;
            break;
        case ExclusionScope::None: break;
    }
    if (guard_says_stop(context_)) return fail();

    const DirectoryHandle& dir = current_dir();
    // A staging name is never opened, entered or deleted: it may hold what a deletion could not
    // put back. The listing may also return a staging directory of this walk's own deletions that
    // is gone since; only a definite "not found" says so.
    const bool staging_name = filesystem::is_staging_name(name);
    auto facts = fs_.stat_at(dir, name);
    if (!facts) {
        if (staging_name && facts.error().kind() == platform::IoErrorKind::NotFound) return false;
        // An access-denied entry is not deleted either: it counts as a failure like any other.
        return fail(path, "inspect_entry", facts.error().display());
    }
    const WalkedEntry entry = walked(name, path);
    const auto selected = [&] {
        if (context_.matcher && !context_.matcher(entry, *facts)) return false;
        return !context_.entry_owned_by_rule || context_.entry_owned_by_rule(entry, *facts);
    };
    if (staging_name) {
        // It fails where an entry of an ordinary name would have been taken up: a directory the
        // walk would enter, anything else the rule selects.
        const bool taken = plain_directory(*facts) ? !beyond_depth_limit(entry) : selected();
        if (!taken) return false;
        return fail(path, "validate_entry", filesystem::kContentsStagingNameKept);
    }
    if (is_link(*facts)) {
        if (!selected()) return false;
        return fail(path, "validate_entry", "selected entry is a link");
    }
    if (facts->type == EntryType::Special) {
        // Never deleted and never entered.
        if (!selected()) return false;
        return fail(path, "validate_entry", "selected entry is neither a regular file nor a directory");
    }

    if (facts->type == EntryType::Directory && beyond_depth_limit(entry)) return false;

    auto target = filesystem::open_deletion_target_at(fs_, dir, name, [&path] { return path.get(); });
    if (!target) return fail(path, "prepare_delete", target.error().message);
    if ((target->attributes() & platform::kRefusedEntryAttributes) != 0) return fail(path, "validate_entry", "prepared entry is a link");
    if (!target->is_directory()) return delete_file(entry, std::move(*target));
    return examine_directory(entry, std::move(*target));
}

bool GuardedWalk::delete_file(const WalkedEntry& entry, PermanentDeleteTarget target) {
    const fs::path& name = entry.name;
    util::LazyPath& path = entry.path;
    if (context_.matcher && !context_.matcher(entry, target.facts())) return false;
    if (context_.entry_owned_by_rule && !context_.entry_owned_by_rule(entry, target.facts())) return false;
    // A file with other links gives its bytes back only with the last of them: the walk meets
    // that one with a link count of 1, after the others went.
    const std::uint64_t reclaimable = target.facts().link_count <= 1 ? target.size() : 0;
    util::saturating_accumulate(counters_.matched_bytes, reclaimable);

    // Read again through the same directory handle: the file must be the one just judged.
    auto fresh = fs_.stat_at(current_dir(), name);
    if (!fresh) return fail(path, "inspect_entry", fresh.error().display());
    const bool unchanged = (fresh->attributes & platform::kEntryKindAttributes) == 0 && fresh->type == EntryType::File &&
                           fresh->size == target.size() && fresh->modified_unix_ms == target.modified_unix_ms();
    if (!unchanged) return fail();

    auto deleted = filesystem::permanently_delete_file_or_directory(std::move(target), reclaimable, 1);
    if (deleted) {
        util::saturating_accumulate(counters_.released_bytes, deleted->released_bytes);
        util::saturating_accumulate(counters_.affected_item_count, 1);
    } else {
        fail(path, "delete_file", deleted.error().message);
        util::saturating_accumulate(counters_.released_bytes, deleted.error().released_bytes);
        util::saturating_accumulate(counters_.affected_item_count, deleted.error().affected_item_count);
    }
    report_progress(path);
    return deleted.has_value();
}

Examined GuardedWalk::examine_directory(const WalkedEntry& entry, PermanentDeleteTarget target) {
    const fs::path& name = entry.name;
    util::LazyPath& path = entry.path;
    // Only a top-level directory qualifies for the whole-directory pass.
    const bool whole = context_.whole_directory && stack_.empty() && at_rule_root_ &&
                       !chained_paths_overlap_any(path.get(), context_.excluded_roots,
                                                  context_.excluded_derived_roots) &&
                       (!context_.entry_owned_by_rule || context_.entry_owned_by_rule(entry, target.facts()));
    if (!whole) return open_directory(name, path, target.identity());

    const util::CancellationCheck stop = context_.process_guard_stop ? context_.process_guard_stop
                                                                     : util::never_cancelled();
    auto outcome = filesystem::permanently_delete_directory_contents(std::move(target), stop);
    if (outcome) {
        util::saturating_accumulate(counters_.matched_bytes, outcome->released_bytes);
        util::saturating_accumulate(counters_.released_bytes, outcome->released_bytes);
        util::saturating_accumulate(counters_.affected_item_count, outcome->affected_item_count);
        count_kept_entries(path.get(), *outcome, counters_);
        if (outcome->released_bytes != 0 || outcome->affected_item_count != 0) report_progress(path);
        // Only a definite "not found" means the directory went with its contents.
        auto left = fs_.stat_at(current_dir(), name);
        return !left && left.error().kind() == platform::IoErrorKind::NotFound;
    }
    const auto& error = outcome.error();
    if (!error.partial && !guard_says_stop(context_)) {
        SORRELBAY_LOG(log::Level::Info, kRuleExecutionLogTarget,
                      log::Event("cleanup_complete_directory_fallback")
                          .field("path", platform::platform_display_path(path.get()))
                          .raw("error", bounded_log_value_of_str(error.message))
                          .text());
        auto reopened = filesystem::open_deletion_target_at(fs_, current_dir(), name, [&path] { return path.get(); });
        if (!reopened) return fail(path, "prepare_delete", reopened.error().message);
        return open_directory(name, path, reopened->identity());
    }
    measure_partial_remainder(path.get(), error, context_.process_guard_stop, counters_);
    report_progress(path);
    return false;
}

Examined GuardedWalk::open_directory(const fs::path& name, util::LazyPath& path, const platform::EntryIdentity& identity) {
    // Opened from its parent's handle: inside the rule root by construction, never through a link
    // or onto another file system, and the very directory that was examined.
    auto opened = filesystem::open_walk_frame(fs_, current_dir(), name, identity);
    if (!opened) {
        const auto& failure = opened.error();
        switch (failure.kind) {
            case filesystem::FrameFailureKind::Changed:
                return fail(path, "revalidate_directory", "directory identity changed");
            case filesystem::FrameFailureKind::Open:
                return fail(path, "validate_directory", failure.io->display());
            case filesystem::FrameFailureKind::List: break;
        }
        return fail(path, "read_directory", failure.io ? failure.io->display() : std::string());
    }
    DirectoryFrame frame(std::move(*opened));
    if (current_exclusions() == ExclusionScope::Below) frame.exclusions = exclusion_scope_of(context_, path.get());
    return frame;
}

bool GuardedWalk::finish_top() {
    DirectoryFrame& top = stack_.back();
    bool parent_open = true;
    if (filesystem::WalkFrame* below = filesystem::frame_below_top(stack_); below && !filesystem::walk_frame_open(*below)) {
        // A directory above that cannot be got back as the one the walk came from is given up,
        // and so is everything further up that was closed.
        if (filesystem::walk_frame_open(top)) {
            parent_open = filesystem::reopen_walk_frame(fs_, *below, top).has_value();
            if (!parent_open) {
                util::LazyPath path([this] { return current_path(); });
                log_failure(path, "revalidate_directory", "directory identity changed");
            }
        } else {
            parent_open = false;
        }
        if (!parent_open) static_cast<DirectoryFrame&>(*below).abandoned = true;
    }

    bool remove = false;
    bool result = false;
    if (top.abandoned) {
        result = fail();
    } else if (!top.listed_any) {
        remove = context_.empty_directory_removable &&
                 context_.empty_directory_removable(current_path(), top.dir.identity);
    } else {
        remove = top.all_deleted;
    }
    const fs::path name = std::move(top.name);
    const platform::EntryIdentity identity = top.dir.identity;
    std::optional<fs::path> path = std::move(current_path_);
    // Closed before removal: windows keeps an open directory pending deletion.
    stack_.pop_back();
    current_path_.reset();
    if (!remove) return result;
    if (!parent_open) return fail();

    util::LazyPath described([this, &path, &name] {
        if (!path) path = filesystem::walk_child_path(current_path(), name);
        return *path;
    });
    // Removed through its parent's handle, and only while that name still holds this directory.
    auto target = filesystem::open_deletion_target_at(fs_, current_dir(), name, [&described] { return described.get(); });
    if (!target || target->identity() != identity || !target->is_directory()) return fail();
    auto removed = filesystem::permanently_remove_empty_directory(std::move(*target));
    if (!removed) return fail(described, "delete_empty_directory", removed.error().message);
    util::saturating_accumulate(counters_.removed_empty_directory_count, 1);
    return true;
}

}  // namespace

bool delete_entry_guarded(const DirectoryHandle& parent, const fs::path& parent_path, const fs::path& name,
                          RuleItemCounters& counters, const RuleWalkContext& context) {
    try {
        GuardedWalk walk(counters, context, parent, parent_path);
        return walk.run(name);
    } catch (...) {
        // An allocation failure, or a callback that threw: the walk's frames are closed, and
        // whatever it had not reached stays, as one failed item.
        counters.count_failure();
        return false;
    }
}

Result<fs::path, std::string> ensure_path_inside_rule_root(const fs::path& directory, const fs::path& rule_root) {
    return ensure_path_inside_rule_root(platform::system_deletion_file_system(), directory, rule_root);
}

Result<fs::path, std::string> ensure_path_inside_rule_root(platform::DeletionFileSystem& fs, const fs::path& directory,
                                                           const fs::path& rule_root) {
    // Whole file systems mounted above the rule root are accepted; nothing at it or below.
    if (auto guarded = ensure_path_in_root_has_no_links(directory, rule_root); !guarded) {
        return Unexpected(guarded.error().message);
    }
    auto facts = fs.stat_path(directory);
    if (!facts) return Unexpected(facts.error().display());
    if (!plain_directory(*facts)) return Unexpected(std::string("the cleanup path is no longer a regular directory"));
    auto resolved = resolve_link_free_path_in_root(directory, rule_root);
    if (!resolved) return Unexpected(resolved.error().message);
    if (!platform::platform_path_is_within(*resolved, rule_root)) {
        return Unexpected(std::string("the cleanup path escaped the rule root"));
    }
    return std::move(*resolved);
}

bool revalidate_directory_path(const fs::path& path, const fs::path& expected) {
    return revalidate_directory_path(platform::system_deletion_file_system(), path, expected);
}

bool revalidate_directory_path(platform::DeletionFileSystem& fs, const fs::path& path, const fs::path& expected) {
    if (!ensure_path_in_root_has_no_links(path, expected)) return false;
    auto facts = fs.stat_path(path);
    if (!facts || !plain_directory(*facts)) return false;
    auto canonical = platform::canonicalize_path(path);
    return canonical && platform::platform_paths_equivalent(*canonical, expected);
}

Result<DirectoryHandle, std::string> open_rule_root_directory(platform::DeletionFileSystem& fs, const fs::path& root,
                                                              const fs::path& resolved) {
    if (auto inside = ensure_path_inside_rule_root(fs, root, resolved); !inside) return Unexpected(inside.error());
    auto held = fs.open_directory_path(resolved, resolved);
    if (!held) return Unexpected(held.error().display());
    // Checked again after opening: the path is still link free, inside the rule root, and names
    // the directory that is held.
    if (auto inside = ensure_path_inside_rule_root(fs, root, resolved); !inside) return Unexpected(inside.error());
    if (!rule_root_in_place(fs, resolved, *held)) return Unexpected(std::string(kPathChangedDuringValidation));
    return std::move(*held);
}

bool rule_root_in_place(platform::DeletionFileSystem& fs, const fs::path& resolved, const DirectoryHandle& held) {
    auto facts = fs.stat_path(resolved);
    return facts && plain_directory(*facts) && facts->identity == held.identity;
}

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

void count_kept_entries(const fs::path& item, const filesystem::PermanentDeleteOutcome& outcome,
                        RuleItemCounters& counters) {
    for (const auto& kept : outcome.kept_entries) {
        log_item_failure(filesystem::walk_child_path(item, kept.path), "delete_directory", kept.reason, counters);
        counters.count_failure();
    }
    // The entries not named lie past the log's limit: they only bring its suppression line.
    const std::uint64_t named = outcome.kept_entries.size();
    const std::uint64_t unnamed = outcome.kept_count > named ? outcome.kept_count - named : 0;
    if (unnamed == 0) return;
    log_item_failure({}, "delete_directory", {}, counters);
    util::saturating_accumulate(counters.logged_failure_count, unnamed - 1);
    util::saturating_accumulate(counters.failed_item_count, unnamed);
}

void measure_partial_remainder(const fs::path& directory, const filesystem::PermanentDeleteError& error,
                               const util::CancellationCheck& process_guard_stop, RuleItemCounters& counters) {
    log_item_failure(directory, "delete_directory", error.message, counters);
    DirectoryTreeMeasure remainder;
    if (error.remainder_restored && !(process_guard_stop && process_guard_stop())) {
        remainder = measure_matching_directory_tree(directory, directory, {}, {}, {});
        if (remainder.skipped_count != 0) {
            SORRELBAY_LOG(log::Level::Warn, kRuleExecutionLogTarget,
                          log::Event("cleanup_partial_remainder_measurement_incomplete")
                              .raw("path", bounded_log_value_of_path(directory))
                              .field("skipped_count", remainder.skipped_count)
                              .text());
        }
    }
    util::saturating_accumulate(counters.matched_bytes, util::saturating_add(error.released_bytes, remainder.bytes));
    util::saturating_accumulate(counters.released_bytes, error.released_bytes);
    util::saturating_accumulate(counters.affected_item_count, error.affected_item_count);
    counters.count_failure();
}

}  // namespace sorrelbay::core::cleanup
