#include <array>

#include "core/cleanup/cleaners/ai_model_store/ai_model_group.hpp"
#include "core/cleanup/cleaners/codex_archived_sessions.hpp"
#include "core/cleanup/cleaners/command_cleaner_group.hpp"
#include "core/cleanup/cleaners/dropbox_cache.hpp"
#include "core/cleanup/cleaners/placeholder_row_groups.hpp"
#include "core/cleanup/cleaners/rust_toolchains_group.hpp"
#include "core/cleanup/cleaners/special_cleaner_registry.hpp"
#include "core/cleanup/cleaners/universal_binary_group.hpp"
#include "core/cleanup/cleaners/windows_system_group.hpp"

namespace sorrelbay::core::cleanup {

// The groups in their fixed order. A cleaner joins the registry with one line here, in its place;
// a placeholder group stands where a cleaner is not built yet and gives way to it.
std::span<const SpecialRowGroup* const> special_cleaner_groups() {
    static const CommandCleanerGroup registered(registered_command_cleaners());
    static const std::array<const SpecialRowGroup*, 7> groups{
        &registered,
        &ai_models::ai_model_group(),
        &cleaners::codex_archived_sessions::codex_archived_sessions_group(),
        &cleaners::rust_toolchains::rust_toolchain_group(),
        &universal_binary_group(),
        &cleaners::dropbox_cache::dropbox_cache_group(),
#if defined(_WIN32)
        &windows_system_group(),
#else
        &windows_system_placeholder_group(),  // nothing of the Windows system items exists here
#endif
    };
    return groups;
}

// The project-artifact rows are previewed first and listed last; their cleaner is not built yet.
const SpecialCleanerRegistry& special_cleaner_registry() {
    static const SpecialCleanerRegistry registry(&project_artifact_placeholder_group(), nullptr,
                                                 special_cleaner_groups());
    return registry;
}

}  // namespace sorrelbay::core::cleanup
