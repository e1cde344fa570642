#include "core/cleanup/cleaners/tool_catalog.hpp"

#include "platform/tool_lookup.hpp"

namespace sorrelbay::core::cleanup {

std::optional<PinnedExecutable> SearchPathToolCatalog::find_tool_executable(
    std::span<const std::string_view> names) const {
    return platform::find_tool_on_path(names);
}

}  // namespace sorrelbay::core::cleanup
