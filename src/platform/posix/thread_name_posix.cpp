#include <pthread.h>

#include <string>

#include "platform/thread_name.hpp"

namespace sorrelbay::platform {

void name_current_thread(std::string_view name) noexcept {
    // Linux keeps at most 15 bytes of a thread name.
    const std::string bounded(name.substr(0, 15));
    pthread_setname_np(pthread_self(), bounded.c_str());
}

}  // namespace sorrelbay::platform
