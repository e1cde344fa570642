/*
 * Adapts the Windows system cleanups to the special-cleaner group interface. Each override
 * forwards either to the cleanup table or to the cleaner functions, passing along the services the
 * group was built with, and windows_system_group hands out one shared instance built from this
 * process's services.
 */
#include "core/cleanup/cleaners/windows_system_group.hpp"

#include "core/cleanup/cleaners/placeholder_row_groups.hpp"
#include "core/cleanup/cleaners/windows_system_cleanup_table.hpp"

namespace sorrelbay::core::cleanup {

bool WindowsSystemGroup::owns_rule(std::string_view rule_id) const {
    return is_windows_system_cleanup_rule_id(rule_id);
}

// Taken from the size of the table, so it always equals the number of rows the table lists; adding
// a table entry changes it.
std::uint64_t WindowsSystemGroup::rule_count() const { return kWindowsSystemCleanups.size(); }

std::vector<RuleScanResult> WindowsSystemGroup::fallback_rows() const {
    return windows_system_placeholder_group().fallback_rows();
}

// A preview input without a cancellation check is scanned with util::never_cancelled(), so the
// cleaner always receives a callable check.
std::vector<RuleScanResult> WindowsSystemGroup::preview(const CleanerGroupPreviewInput& input) const {
    return preview_windows_system_cleanups(services_,
                                           input.cancellation ? input.cancellation : util::never_cancelled());
}

CleanupActionKind WindowsSystemGroup::action_kind(std::string_view rule_id) const {
    return windows_system_action_kind(rule_id);
}

// The source filter is ignored for every rule, in line with takes_source_selection answering
// false.
CleanupActionResult WindowsSystemGroup::apply(std::string_view rule_id, const SourceFilter*,
                                              const SpecialCleanerDispatchInput& input) const {
    return execute_windows_system_cleanup(services_, rule_id, input.dry_run, input.cancel_flag);
}

const WindowsSystemGroup& windows_system_group() {
    // A function-local static, built on the first call; every later call returns the same group
    // and its services.
    static const WindowsSystemGroup group(system_windows_system_cleanup_services());
    return group;
}

}  // namespace sorrelbay::core::cleanup
