#pragma once

// The per-target half of the console interrupt source: the event count and the handler that
// feeds it.

#include <string>

#include "base/result.hpp"

namespace sorrelbay::platform {

// Creates the event count and registers the handler; the system's error text when either fails.
// install_console_interrupt_handler calls it once per process.
Result<void, std::string> register_console_interrupt_counter();

}  // namespace sorrelbay::platform
