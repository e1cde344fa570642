#pragma once

// The process's standard streams as the front end writes them.

namespace sorrelbay::platform {

// Writes reach standard output and standard error byte for byte: on windows the C runtime would
// otherwise turn every line feed into a carriage return and a line feed, so machine output would
// differ between the targets. Called once at start-up, before anything is written.
void use_binary_standard_streams() noexcept;

// A closed pipe or terminal on standard output makes a write fail with an error instead of ending
// the process (POSIX sends SIGPIPE; a finished apply must still exit with its own code).
void ignore_broken_pipe_signal() noexcept;

}  // namespace sorrelbay::platform
