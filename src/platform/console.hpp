#pragma once

// Console facts and the few console calls the front end and the logger need.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::platform {

bool stdin_is_terminal() noexcept;
bool stdout_is_terminal() noexcept;
bool stderr_is_terminal() noexcept;

// The longest line read_stdin_line accepts, in UTF-8 bytes without the line end; a confirmation
// answer is a word, so anything longer is refused instead of being held in memory.
inline constexpr std::size_t kMaxStdinLineBytes = 4096;

// One line of standard input, without its line end ("\n", "\r\n"; on a console also a lone "\r").
// Reads no further than the line end. End of input ends the line: with nothing read before it the
// line is empty. A console is read as UTF-16 and converted; other input must be valid UTF-8.
// Fails with InvalidData on text that is not valid Unicode or on a line longer than
// kMaxStdinLineBytes, else with the system's error.
Result<std::string, IoError> read_stdin_line();

// Writes all of the text to standard error and flushes it; the failure of either is the error.
// The caller holds the process's standard error lock.
Result<void, IoError> write_stderr_flushed(std::string_view text);

}  // namespace sorrelbay::platform
