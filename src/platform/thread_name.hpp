#pragma once

// Names the calling thread for debuggers and process listings. Best effort: a system that cannot
// name threads leaves the name as it was.

#include <string_view>

namespace sorrelbay::platform {

void name_current_thread(std::string_view name) noexcept;

}  // namespace sorrelbay::platform
