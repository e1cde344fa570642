/*
 * Builds the inventory's small lists. It keeps the present, non-blank texts, compares paths after
 * canonicalising them, and draws ids or records from the unordered application map in a fixed id
 * order.
 */
#include "platform/inventory_collections.hpp"

#include <algorithm>

#include "base/text_rules.hpp"
#include "platform/application_matching.hpp"
#include "platform/facade_paths.hpp"
#include "platform/inventory_ordering.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::platform {

std::vector<std::string> collect_nonempty_optional_strings(std::span<const std::optional<std::string>> texts) {
    std::vector<std::string> out;
    for (const auto& text : texts) {
        // Blankness is judged on the trimmed text, but the original is kept. So " a " is kept as "
        // a ", while "  " and an absent entry are dropped.
        if (text && !util::trim_white_space(*text).empty()) out.push_back(*text);
    }
    return out;
}

bool same_path_after_canonicalize(const std::filesystem::path& a, const std::filesystem::path& b) {
    const auto canonical_a = canonicalize_path(a);
    const auto canonical_b = canonicalize_path(b);
    // Each side falls back to its own given path when its canonicalisation fails. The other side
    // still uses its canonical form.
    return platform_paths_equivalent(canonical_a ? *canonical_a : a, canonical_b ? *canonical_b : b);
}

std::vector<std::string> collect_application_ids_matching(const ApplicationRecordMap& records,
                                                          const PackageSourceFact& fact) {
    std::vector<std::string> ids;
    for (const auto& [id, record] : records) {
        if (match_application_record_candidate(fact, record)) ids.push_back(id);
    }
    // The ids are sorted by UTF-8 bytes, so the result does not depend on the hash map's iteration
    // order.
    sort_strings(ids);
    return ids;
}

std::vector<InstalledApplication> collect_application_records(ApplicationRecordMap records) {
    std::vector<std::pair<std::string, InstalledApplication>> entries;
    entries.reserve(records.size());
    // The map is taken by value, so moving the records out only empties this function's own map.
    for (auto& entry : records) entries.emplace_back(entry.first, std::move(entry.second));
    // The ids are map keys and therefore distinct. That lets the unstable std::sort still give one
    // fixed order.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<InstalledApplication> out;
    out.reserve(entries.size());
    for (auto& entry : entries) out.push_back(std::move(entry.second));
    return out;
}

}  // namespace sorrelbay::platform
