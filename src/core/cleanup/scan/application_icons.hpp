#pragma once

// The icons a scan shows for the applications that hold its rules back: one request per running
// process the rows list, resolved against the application catalog. Only what the catalog knows is
// shown; a process without a matching application that has an icon gets no entry.

#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/applications/application_catalog.hpp"
#include "core/applications/running_process_index.hpp"
#include "core/cleanup/contract/scan_result.hpp"

namespace sorrelbay::core::cleanup {

// Rule identifier to the application identifiers its applicability names.
using RuleNameMap = std::map<std::string, std::vector<std::string>>;

// A running process as the rows name it, with identifiers that hint at its application.
struct RunningApplication {
    std::string process_name;
    std::vector<std::string> identifiers;
};

// One icon per entry that the catalog resolves, in input order; the icon path in display form.
std::vector<ApplicationIcon> collect_application_icon_entries(std::span<const RunningApplication> entries,
                                                              const applications::ApplicationInventory& catalog,
                                                              const applications::RunningProcessIndex* processes);

// One request per process name (compared ignoring ASCII case, first spelling kept) over the rows'
// running processes, hinted by the applicability names of every rule listing it; logs the counts.
std::vector<ApplicationIcon> resolve_application_icons(const std::vector<RuleScanResult>& rows,
                                                       const applications::ApplicationInventory& catalog,
                                                       const applications::RunningProcessIndex* processes,
                                                       const RuleNameMap& names);

}  // namespace sorrelbay::core::cleanup
