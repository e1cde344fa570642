#pragma once

// Asking the package managers what they installed: Scoop and Steam from their folders, Chocolatey
// and winget through their own command-line programs, in that order. Nothing here fails: a source
// that is absent goes unnoticed, and anything else that goes wrong clears `complete`.

#include <filesystem>
#include <optional>
#include <vector>

#include "base/cancellation.hpp"
#include "platform/package_locations.hpp"
#include "platform/package_source_facts.hpp"

namespace sorrelbay::platform {

// The phases. Each adds its source word once it finds the source, appends its facts and may
// clear `complete`, never set it. Each stops at 10,000 entries or packages.

// One fact per application directory under each root's "apps".
void collect_scoop_facts(PackageSourceInventory& inventory, const util::CancellationCheck& cancellation,
                         const std::vector<ScoopRoot>& roots);

// One fact per application manifest in each library's "steamapps".
void collect_steam_facts(PackageSourceInventory& inventory, const util::CancellationCheck& cancellation,
                         const std::optional<std::filesystem::path>& steam_root);

// One fact per package that "choco list" prints.
void collect_chocolatey_facts(PackageSourceInventory& inventory, const util::CancellationCheck& cancellation,
                              const std::optional<std::filesystem::path>& executable,
                              const std::optional<std::filesystem::path>& root);

// One fact per package of the file "winget export" writes into `temporary_directory`; the file is
// removed after every run.
void collect_winget_facts(PackageSourceInventory& inventory, const util::CancellationCheck& cancellation,
                          const std::optional<std::filesystem::path>& winget,
                          const std::filesystem::path& temporary_directory);

// Runs the four phases; a cancellation at a phase boundary returns what was collected, incomplete
// and without the readiness event.
PackageSourceInventory collect_package_source_facts(const util::CancellationCheck& cancellation,
                                                    const PackageSourceLocations& locations);

}  // namespace sorrelbay::platform
