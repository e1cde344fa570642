/*
 * Looks tools up on the search path at every call, and builds a catalog that vouches for absence
 * only when the inventory's tool list and system capture are both complete.
 */
#include "core/cleanup/cleaners/tool_catalog.hpp"

#include "core/applications/application_catalog.hpp"
#include "platform/tool_lookup.hpp"

namespace sorrelbay::core::cleanup {

std::optional<PinnedExecutable> SearchPathToolCatalog::find_tool_executable(
    std::span<const std::string_view> names) const {
    return platform::find_tool_on_path(names);
}

std::shared_ptr<const ToolCatalog> search_path_tool_catalog(const applications::ApplicationInventory& catalog) {
    return std::make_shared<SearchPathToolCatalog>(catalog.tools_complete && catalog.system_complete);
}

}  // namespace sorrelbay::core::cleanup
