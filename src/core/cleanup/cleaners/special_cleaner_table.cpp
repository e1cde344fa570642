#include <array>

#include "core/cleanup/cleaners/command_cleaner_group.hpp"
#include "core/cleanup/cleaners/special_cleaner_registry.hpp"
#include "core/cleanup/cleaners/universal_binary_group.hpp"

namespace sorrelbay::core::cleanup {

// The groups in their fixed order. A cleaner joins the registry with one line here, in its place:
// registered, aiModel, codexArchivedSessions, rustToolchains, universalBinary, dropboxCache,
// windowsSystem; the project-artifact group is the registry's first argument.
const SpecialCleanerRegistry& special_cleaner_registry() {
    static const CommandCleanerGroup registered(registered_command_cleaners());
    static const std::array<const SpecialCleanerGroup*, 2> groups{
        &registered,
        &universal_binary_group(),
    };
    static const SpecialCleanerRegistry registry(nullptr, groups);
    return registry;
}

}  // namespace sorrelbay::core::cleanup
