#pragma once

// Small collections the inventory builds: the present, non-blank texts of a fixed list, and the
// application ids or records of its application map. Results drawn from the map are sorted by id,
// so they never depend on the map's iteration order.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/contracts/applications.hpp"
#include "platform/package_source_facts.hpp"

namespace sorrelbay::platform {

// The inventory's records by application id.
using ApplicationRecordMap = std::unordered_map<std::string, InstalledApplication>;

// The present texts that are not blank (Unicode white space aside), in order and untrimmed.
std::vector<std::string> collect_nonempty_optional_strings(std::span<const std::optional<std::string>> texts);

// Both paths canonicalised (a path that cannot be is used as given), then compared by the
// platform's path keys.
bool same_path_after_canonicalize(const std::filesystem::path& a, const std::filesystem::path& b);

// The ids of the records that match_application_record_candidate accepts for the fact, in id
// order.
std::vector<std::string> collect_application_ids_matching(const ApplicationRecordMap& records,
                                                          const PackageSourceFact& fact);

// Every record of the map, in id order.
std::vector<InstalledApplication> collect_application_records(ApplicationRecordMap records);

}  // namespace sorrelbay::platform
