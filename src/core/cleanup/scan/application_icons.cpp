/*
 * Builds the icons a scan shows for the processes its rows list. Each process name, with ASCII
 * case ignored, becomes one request that collects the hint identifiers of every rule listing it.
 * The requests are then looked up in the application catalog in first-seen order, and only
 * processes that resolve to an icon get an entry. The requested, resolved and unresolved counts
 * are logged at debug level.
 */
#include "core/cleanup/scan/application_icons.hpp"

#include <unordered_map>

#include "base/ascii_order.hpp"
#include "core/shared/path_text.hpp"
#include "base/logger.hpp"
#include "base/text_rules.hpp"
#include "core/cleanup/scan/scan_log_target.hpp"

namespace sorrelbay::core::cleanup {

namespace {

// The hints are scanned linearly and compared ignoring ASCII case, so the first spelling of a name
// is kept and later spellings are dropped.
void add_hint(std::vector<std::string>& hints, const std::string& name) {
    for (const auto& hint : hints) {
        if (util::ascii_equals_ignore_case(hint, name)) return;
    }
    hints.push_back(name);
}

}  // namespace

std::vector<ApplicationIcon> collect_application_icon_entries(std::span<const RunningApplication> entries,
                                                              const applications::ApplicationInventory& catalog,
                                                              const applications::RunningProcessIndex* processes) {
    std::vector<ApplicationIcon> icons;
    for (const auto& entry : entries) {
        // Entries for which the lookup returns no icon are left out, so the result can be shorter
        // than the input.
        auto icon = applications::find_application_icon(catalog, entry.process_name, entry.identifiers, processes);
        if (icon) icons.push_back(ApplicationIcon{entry.process_name, display_path_text(*icon)});
    }
    return icons;
}

std::vector<ApplicationIcon> resolve_application_icons(const std::vector<RuleScanResult>& rows,
                                                       const applications::ApplicationInventory& catalog,
                                                       const applications::RunningProcessIndex* processes,
                                                       const RuleNameMap& names) {
    // It is static so that the `hints` reference still has a live empty list to bind to when a
    // rule has no entry in the map.
    static const std::vector<std::string> kNoHints;
    std::vector<RunningApplication> requests;
    std::unordered_map<std::string, std::size_t> request_of_key;
    for (const auto& row : rows) {
        const auto found = names.find(row.rule_id);
        const auto& hints = found == names.end() ? kNoHints : found->second;
        for (const auto& process : row.running_processes) {
            // The key is the lowercased name and the value is the request's index, and try_emplace
            // inserts only on first sight; so "Foo" then "foo" share one request that keeps the
            // name "Foo".
            auto [slot, added] = request_of_key.try_emplace(util::ascii_lowercase(process), requests.size());
            if (added) requests.push_back(RunningApplication{process, {}});
            // It indexes through the map rather than using back(), because the process may have
            // been added by an earlier row, and each row naming it adds its rule's hints.
            for (const auto& hint : hints) add_hint(requests[slot->second].identifiers, hint);
        }
    }
    auto icons = collect_application_icon_entries(requests, catalog, processes);
    // resolved never exceeds requested, because each request yields at most one icon, so the
    // unresolved count cannot wrap.
    const auto requested = static_cast<std::uint64_t>(requests.size());
    const auto resolved = static_cast<std::uint64_t>(icons.size());
    SORRELBAY_LOG(log::Level::Debug, kScanTarget,
                  log::Event("cleanup_application_icons_resolved")
                      .field("requested_process_count", requested)
                      .field("resolved_count", resolved)
                      .field("unresolved_count", requested - resolved)
                      .text());
    return icons;
}

}  // namespace sorrelbay::core::cleanup
