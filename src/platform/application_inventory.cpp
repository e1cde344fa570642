/*
 * Builds the search-path application inventory by capturing the developer tools found for the
 * names from inventory_developer_tool_names(). The result takes the captured tools, whether the
 * capture was complete, and the list of names searched; the system version is set to "unknown".
 */
#include "platform/developer_tools.hpp"
#include "platform/facade_applications.hpp"

namespace sorrelbay::platform {

Result<PlatformApplicationInventory, PlatformError> capture_search_path_application_inventory(
    const util::CancellationCheck& cancellation) {
    if (cancellation && cancellation()) {
        return Unexpected(PlatformError(kApplicationInventoryCancelled, PlatformErrorCode::UserCancelled));
    }
    const auto names = inventory_developer_tool_names();
    DeveloperToolInventory tools = capture_developer_tools(names);
    // Cancellation is checked again after the capture, so a cancel that arrives during the capture
    // throws its result away and returns UserCancelled.
    if (cancellation && cancellation()) {
        return Unexpected(PlatformError(kApplicationInventoryCancelled, PlatformErrorCode::UserCancelled));
    }
    PlatformApplicationInventory inventory;
    inventory.tools = std::move(tools.tools);
    inventory.tools_complete = tools.complete;
    inventory.tool_names_searched.assign(names.begin(), names.end());
    inventory.system_version = "unknown";
    return inventory;
}

}  // namespace sorrelbay::platform
