#pragma once

// Lists of names that carry a one-byte tag (a package source kind, for the package references of
// an application): no two entries with one tag whose names differ only in ASCII case, ordered by
// tag and then by the ASCII-lower-cased name bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/contracts/applications.hpp"

namespace sorrelbay::platform {

struct TaggedName {
    std::string name;
    std::uint8_t tag = 0;

    friend bool operator==(const TaggedName&, const TaggedName&) = default;
};

// Adds the entry unless an entry with the same tag and an equal name (ASCII case ignored) is
// present, then sorts the list stably by tag and name.
void insert_tagged_name(std::vector<TaggedName>& names, TaggedName entry);

// The same rule for package references, the kind as the tag.
void insert_package_reference(std::vector<PackageReference>& references, PackageReference reference);

// Whether the list holds a reference of that kind whose text equals `package_id`, ASCII case
// ignored.
bool has_package_reference(const std::vector<PackageReference>& references, PackageSourceKind kind,
                           std::string_view package_id);

}  // namespace sorrelbay::platform
