#include <unistd.h>

#include "platform/console.hpp"

namespace sorrelbay::platform {

bool stdout_is_terminal() noexcept { return isatty(STDOUT_FILENO) == 1; }
bool stderr_is_terminal() noexcept { return isatty(STDERR_FILENO) == 1; }

}  // namespace sorrelbay::platform
