#include <pthread.h>

#include <string>

#include "platform/command/worker_thread.hpp"

namespace sorrelbay::platform {

void set_current_thread_name(std::string_view name) {
    // The kernel keeps at most 15 bytes of a thread's name.
    const std::string shortened(name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), shortened.c_str());
}

}  // namespace sorrelbay::platform
