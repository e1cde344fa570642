#include <windows.h>

#include "core/util/utf.hpp"
#include "platform/command/worker_thread.hpp"

namespace sorrelbay::platform {

void set_current_thread_name(std::string_view name) {
    const auto wide = util::utf8_to_utf16_lossy(name);
    const std::wstring text(wide.begin(), wide.end());
    SetThreadDescription(GetCurrentThread(), text.c_str());
}

}  // namespace sorrelbay::platform
