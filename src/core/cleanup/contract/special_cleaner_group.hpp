#pragma once

// What the special-cleaner registry needs of each group of specialised cleaners: its rows (the
// placeholder rows and the preview), and, once its cleaner is built, which rule identifiers it owns
// and the apply of one of them. The project-artifact cleaner is reached through an interface of its
// own, because it runs its rules together, after all other special rules.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/contract/action_result.hpp"
#include "core/cleanup/requests/exclusions.hpp"
#include "core/cleanup/contract/scan_result.hpp"
#include "core/cleanup/requests/source_selection.hpp"
#include "base/cancellation.hpp"

namespace sorrelbay::core::applications {
struct ApplicationInventory;
}  // namespace sorrelbay::core::applications

namespace sorrelbay::core::cleanup {

// A path about to be measured becomes the scan's current path.
using CleanerPathCallback = std::function<void(const std::filesystem::path& path)>;
// A measured path with its file count and bytes is added to the scan's progress.
using CleanerCountCallback =
    std::function<void(const std::filesystem::path& path, std::uint64_t file_count, std::uint64_t bytes)>;

struct CleanerGroupPreviewInput {
    // The catalog the scan captured, where the cleaners find their tools. None: the empty catalog,
    // which lists no tool and cannot vouch for their absence.
    const applications::ApplicationInventory* catalog = nullptr;
    std::vector<std::string> project_roots;
    bool deep_discovery = false;
    const CleanupExclusions* exclusions = nullptr;
    util::CancellationCheck cancellation;
    CleanerPathCallback report_path;
    CleanerCountCallback add_measured;
};

// The apply's progress bracket around each special rule.
class SpecialCleanerProgress {
public:
    virtual ~SpecialCleanerProgress() = default;
    // Item path cleared, the rule's counters zero, stage cleaning with the rule.
    virtual void begin_rule(std::string_view rule_id) = 0;
    // The rule's completion recorded, stage cleaning with the rule.
    virtual void complete_rule(const CleanupActionResult& result) = 0;
};

struct SpecialCleanerDispatchInput {
    // The special rules, in request order.
    std::vector<std::string> rule_ids;
    std::vector<std::string> project_roots;
    // The catalog the apply captured; none: the empty catalog.
    const applications::ApplicationInventory* catalog = nullptr;
    const SourceSelectionMap* selections = nullptr;
    // The operation's shared cancel flag; none is never cancelled.
    util::CancelFlag cancel_flag;
    // The operation's identifier, for the cleaners' log lines.
    std::uint64_t operation_id = 0;
    const CleanupExclusions* exclusions = nullptr;
    bool deep_discovery = false;
    bool dry_run = false;
    SpecialCleanerProgress* progress = nullptr;

    bool cancelled() const noexcept { return cancel_flag && cancel_flag->load(std::memory_order_acquire); }
    util::CancellationCheck cancellation() const {
        return cancel_flag ? util::cancellation_from_flag(cancel_flag) : util::never_cancelled();
    }
};

// The given catalog, or the empty one where an input carries none.
const applications::ApplicationInventory& catalog_or_empty(const applications::ApplicationInventory* catalog);

class SpecialCleanerGroup;

// A group's rows in the scan. A group whose cleaner is not built yet is only this: its rows are
// listed, never selectable, and its rule identifiers are not special rules, so no apply reaches
// them. Its cleaner replaces it in the registry's table when it lands.
class SpecialRowGroup {
public:
    virtual ~SpecialRowGroup() = default;
    // The name of the group in the preview's log line ("registered", "aiModel", ...).
    virtual std::string_view group_name() const = 0;
    virtual std::uint64_t rule_count() const = 0;
    // The placeholder rows, used when the preview cannot run.
    virtual std::vector<RuleScanResult> fallback_rows() const = 0;
    virtual std::vector<RuleScanResult> preview(const CleanerGroupPreviewInput& input) const = 0;
    // The cleaner that applies the group's rules; none for a group of rows only.
    virtual const SpecialCleanerGroup* cleaner() const noexcept { return nullptr; }
};

class SpecialCleanerGroup : public SpecialRowGroup {
public:
    const SpecialCleanerGroup* cleaner() const noexcept final { return this; }
    // Exact, case-sensitive.
    virtual bool owns_rule(std::string_view rule_id) const = 0;
    // The action kind of the rule's results, a cancelled or refused one included.
    virtual CleanupActionKind action_kind(std::string_view rule_id) const = 0;
    // False: a source selection for the rule is refused with preflightFailed before the cleaner runs.
    virtual bool takes_source_selection(std::string_view rule_id) const = 0;
    virtual CleanupActionResult apply(std::string_view rule_id, const SourceFilter* selection,
                                      const SpecialCleanerDispatchInput& input) const = 0;
};

// The apply side of the project-artifact cleaner; its rows are a SpecialRowGroup of their own.
class ProjectArtifactCleanerGroup {
public:
    virtual ~ProjectArtifactCleanerGroup() = default;
    virtual bool owns_rule(std::string_view rule_id) const = 0;
    // Runs the rules (request order) with their own progress bracket each.
    virtual std::vector<CleanupActionResult> execute(const std::vector<std::string>& rule_ids,
                                                     const SpecialCleanerDispatchInput& input) const = 0;
};

}  // namespace sorrelbay::core::cleanup
