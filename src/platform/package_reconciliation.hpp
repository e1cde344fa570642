#pragma once

// Ties what the package managers report to the application records of the registry and the
// packaged applications: each fact enriches the one record it matches, or becomes a record of its
// own (Scoop, Steam, and Chocolatey packages that are no mere dependency), or is only counted
// (winget, other Chocolatey packages).

#include <vector>

#include "platform/inventory_collections.hpp"
#include "platform/package_source_facts.hpp"

namespace sorrelbay::platform {

// Facts are taken in order. A match is the one record found by the first of these steps that
// finds exactly one: a package reference of the fact's source and identifier; the install location
// (or an executable's directory) at the fact's location; for winget, the candidate rule; and,
// except for Scoop, the same name and version.
void reconcile_package_source_facts(std::vector<PackageSourceFact> facts, ApplicationRecordMap& records);

}  // namespace sorrelbay::platform
