#pragma once

// An application's package references as a list of tagged names, the source kind as the tag: no
// two references of one kind whose ids differ only in ASCII case, ordered by kind and then by the
// ASCII-lower-cased id bytes.

#include <string_view>
#include <vector>

#include "platform/contracts/applications.hpp"

namespace sorrelbay::platform {

// Adds the reference unless one of the same kind with an equal id (ASCII case ignored) is
// present, then sorts the list stably (sort_tagged_names).
void insert_package_reference(std::vector<PackageReference>& references, PackageReference reference);

// Whether the list holds a reference of that kind whose text equals `package_id`, ASCII case
// ignored.
bool has_package_reference(const std::vector<PackageReference>& references, PackageSourceKind kind,
                           std::string_view package_id);

}  // namespace sorrelbay::platform
