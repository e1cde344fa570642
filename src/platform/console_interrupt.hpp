#pragma once

// The console interrupt source: a process-wide handler that counts every console control event
// (Ctrl-C, Ctrl-Break, ...; on linux SIGINT and SIGTERM) and reports it as handled, so an
// interrupt never ends the process by itself; one thread consumes the events one at a time.

#include <string>

#include "base/result.hpp"

namespace sorrelbay::platform {

// Creates the event count and registers the handler, in addition to any handler already present.
// Once per process: a later call finds the handler in place and succeeds. Never removed.
Result<void, std::string> install_console_interrupt_handler();

// Blocks until one event has been counted and consumes it. Fails with the system's error text
// when the wait itself fails or ends any other way than by an event.
Result<void, std::string> wait_for_console_interrupt();

}  // namespace sorrelbay::platform
