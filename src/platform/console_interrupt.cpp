#include "platform/console_interrupt.hpp"

#include "platform/console_interrupt_counter.hpp"

namespace sorrelbay::platform {

Result<void, std::string> install_console_interrupt_handler() {
    // The first call registers; every later one, from any thread, gets the same outcome.
    static const Result<void, std::string> installed = register_console_interrupt_counter();
    return installed;
}

}  // namespace sorrelbay::platform
