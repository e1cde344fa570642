/*
 * Keeps an application's package-reference list free of duplicates within each kind, ignoring
 * ASCII case, and sorts it again after each insertion.
 */
#include "platform/tagged_names.hpp"

#include <algorithm>

#include "base/text_rules.hpp"
#include "platform/inventory_ordering.hpp"

namespace sorrelbay::platform {

void insert_package_reference(std::vector<PackageReference>& references, PackageReference reference) {
    // Duplicates are found by a linear scan, so the spelling first inserted is kept. A later
    // reference differing only in case is dropped.
    if (has_package_reference(references, reference.kind, reference.package_id)) return;
    references.push_back(std::move(reference));
    sort_tagged_names(references);
}

bool has_package_reference(const std::vector<PackageReference>& references, PackageSourceKind kind,
                           std::string_view package_id) {
    return std::any_of(references.begin(), references.end(), [&](const PackageReference& reference) {
        return reference.kind == kind && util::ascii_equals_ignore_case(reference.package_id, package_id);
    });
}

}  // namespace sorrelbay::platform
