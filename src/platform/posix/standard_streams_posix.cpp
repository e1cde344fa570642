#include <signal.h>

#include "platform/standard_streams.hpp"

namespace sorrelbay::platform {

// POSIX streams carry bytes unchanged already.
void use_binary_standard_streams() noexcept {}

void ignore_broken_pipe_signal() noexcept { signal(SIGPIPE, SIG_IGN); }

}  // namespace sorrelbay::platform
