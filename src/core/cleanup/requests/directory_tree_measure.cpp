#include "core/cleanup/requests/directory_tree_measure.hpp"

#include <optional>
#include <vector>

#include "core/filesystem/directory_walk_stack.hpp"
#include "core/filesystem/permanent_delete.hpp"
#include "core/filesystem/staging_names.hpp"
#include "base/saturating.hpp"

namespace sorrelbay::core::cleanup {

using platform::EntryFacts;
using platform::EntryType;

void DirectoryTreeMeasure::add(DirectoryTreeMeasure&& other) {
    util::saturating_accumulate(bytes, other.bytes);
    util::saturating_accumulate(file_count, other.file_count);
    util::saturating_accumulate(skipped_count, other.skipped_count);
    linked.absorb(std::move(other.linked), [this](const auto& file) { util::saturating_accumulate(bytes, file.size); });
}

namespace {

bool unreadable(const EntryFacts& facts) {
    return (facts.attributes & platform::kRefusedEntryAttributes) != 0 || facts.type == EntryType::Link ||
           facts.type == EntryType::Special;
}

}  // namespace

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
    auto take_file = [&](const WalkedEntry& file, const EntryFacts& facts) {
        if (matcher && !matcher(file, facts)) return;
        if (accept && !accept(file, facts)) return;
        util::saturating_accumulate(
            total.bytes, total.linked.bytes_to_count(facts.identity, facts.size, platform::measured_link_count(facts)));
        util::saturating_accumulate(total.file_count, 1);
    };

    if (skip && skip(path)) return total;
    auto facts = fs.stat_path(path);
    if (!facts) return total;
    if (unreadable(*facts)) {
        total.skipped_count = 1;
        return total;
    }
    if (facts->type == EntryType::File) {
        util::LazyPath whole(path);
        const std::filesystem::path name = path.filename();
        take_file(WalkedEntry{name, rules::depth_below(root, path), nullptr, whole}, *facts);
        return total;
    }
    // Depths below the root are counted from the walk when it starts at the root.
    const std::optional<std::uint64_t> start_depth =
        path == root ? std::optional<std::uint64_t>(0) : rules::depth_below(root, path);

    // Directories are held by handle and name only; a path is built for a predicate when one is
    // given, from the names of the walk (the top directory's path kept while it stays on top).
    std::vector<filesystem::WalkFrame> stack;
    {
        auto dir = fs.open_directory_no_follow(path);
        auto lister = dir ? fs.list_directory(*dir) : Unexpected(dir.error());
        if (!dir || !lister) {
            total.skipped_count = 1;
            return total;
        }
        filesystem::WalkFrame frame;
        frame.dir = std::move(*dir);
        frame.lister = std::move(*lister);
        stack.push_back(std::move(frame));
    }
    std::optional<std::filesystem::path> top_path;
    const auto path_of_top = [&]() -> const std::filesystem::path& {
        if (!top_path) top_path = stack.size() <= 1 ? path : filesystem::walk_frames_path(path, stack, stack.size());
        return *top_path;
    };
    // Leaves the top directory; the one below it comes back through its handle's "..", and when
    // that is no longer the directory it was, the rest of it stays unmeasured.
    const auto pop_top = [&] {
        bool reopened = true;
        if (filesystem::WalkFrame* below = filesystem::frame_below_top(stack); below && !filesystem::walk_frame_open(*below)) {
            reopened = filesystem::reopen_walk_frame(fs, *below, stack.back()).has_value();
        }
        stack.pop_back();
        top_path.reset();
        if (reopened || stack.empty()) return;
        util::saturating_accumulate(total.skipped_count, 1);
        stack.back().names.clear();
        stack.back().pos = 0;
        stack.back().lister.reset();
    };

    while (!stack.empty()) {
        filesystem::WalkFrame& top = stack.back();
        if (top.pos == top.names.size()) {
            auto more = filesystem::refill_walk_frame(top);
            if (!more) {
                // An entry that cannot be read; the listing ends there.
                util::saturating_accumulate(total.skipped_count, 1);
                pop_top();
            } else if (!*more) {
                pop_top();
            }
            continue;
        }
        const std::filesystem::path name = std::move(top.names[top.pos++]);
        if (filesystem::is_staging_name(name)) continue;
        util::LazyPath child([&] { return filesystem::walk_child_path(path_of_top(), name); });
        if (skip && skip(child.get())) continue;
        auto child_facts = fs.stat_at(top.dir, name);
        if (!child_facts) continue;  // its own metadata unreadable: left out, not counted
        if (unreadable(*child_facts)) {
            util::saturating_accumulate(total.skipped_count, 1);
            continue;
        }
        if (child_facts->type == EntryType::File) {
            const std::optional<std::uint64_t> depth =
                start_depth ? std::optional<std::uint64_t>(*start_depth + stack.size()) : std::nullopt;
            const std::filesystem::path& top_name = stack.size() > 1 ? stack[1].name : name;
            take_file(WalkedEntry{name, depth, path == root ? &top_name : nullptr, child}, *child_facts);
            continue;
        }
        // Opened from its parent's handle: never through a link or onto another file system, and
        // the very directory that was listed.
        auto frame = filesystem::open_walk_frame(fs, top.dir, name, child_facts->identity);
        if (!frame) {
            util::saturating_accumulate(total.skipped_count, 1);
            continue;
        }
        stack.push_back(std::move(*frame));  // `top` is not used after this
        top_path.reset();
        if (filesystem::WalkFrame* far = filesystem::frame_leaving_window(stack)) {
            if (!filesystem::close_walk_frame(*far)) util::saturating_accumulate(total.skipped_count, 1);
        }
    }
    return total;
}

}  // namespace sorrelbay::core::cleanup
