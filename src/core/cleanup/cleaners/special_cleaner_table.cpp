#include <array>

#include "core/cleanup/cleaners/ai_model_store/ai_model_group.hpp"
#include "core/cleanup/cleaners/codex_archived_sessions.hpp"
#include "core/cleanup/cleaners/command_cleaner_group.hpp"
#include "core/cleanup/cleaners/dropbox_cache.hpp"
#include "core/cleanup/cleaners/placeholder_row_groups.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_artifact_group.hpp"
#include "core/cleanup/cleaners/rust_toolchains_group.hpp"
#include "core/cleanup/contract/special_cleaner_registry.hpp"
#include "core/cleanup/cleaners/universal_binary_group.hpp"
#include "core/cleanup/cleaners/windows_system_group.hpp"
#include "core/cleanup/rules/running_platform.hpp"

namespace sorrelbay::core::cleanup {

namespace {

// Nothing of the Windows system items exists on another platform: their rows say so there.
const SpecialRowGroup* windows_system_items_group() {
    if (rules::kRunningPlatform == rules::SourcePlatform::Windows) return &windows_system_group();
    return &windows_system_not_applicable_group();
}

}  // namespace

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
        windows_system_items_group(),
    };
    return groups;
}

// The project-artifact rows are previewed first and listed last.
const SpecialCleanerRegistry& special_cleaner_registry() {
    static const SpecialCleanerRegistry registry(&cleaners::project_artifacts::project_artifact_group(),
                                                 &cleaners::project_artifacts::project_artifact_group(),
                                                 special_cleaner_groups());
    return registry;
}

}  // namespace sorrelbay::core::cleanup
