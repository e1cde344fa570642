#pragma once

// A scan row for front-end tests: the fields the report and the selection read, with the status
// that follows from the size.

#include <cstdint>
#include <string>

#include "core/cleanup/contract/scan_result.hpp"

namespace sorrelbay::test {

inline core::cleanup::RuleScanResult scan_row(std::string id, core::cleanup::RuleGroup group, std::uint64_t bytes,
                                              bool selectable, bool recommended) {
    core::cleanup::RuleScanResult r;
    r.rule_id = std::move(id);
    r.group = group;
    r.bytes = bytes;
    r.selectable = selectable;
    r.recommended_selected = recommended;
    r.status = bytes != 0 ? core::cleanup::RuleScanStatus::found : core::cleanup::RuleScanStatus::clean;
    return r;
}

}  // namespace sorrelbay::test
