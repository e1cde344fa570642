#pragma once

// The target-independent half of reading a line from standard input: where a line of bytes ends,
// and the checks on the finished line. Each target feeds it with its own read call.

#include <functional>
#include <string>

#include "base/result.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::platform {

// Reads one byte into its argument; false at the end of input.
using ReadStdinByte = std::function<Result<bool, IoError>(char&)>;

// Bytes up to the first line feed (consumed, not kept) or the end of input, then
// finish_stdin_line. Stops reading with an error once the line is longer than allowed.
Result<std::string, IoError> read_stdin_byte_line(const ReadStdinByte& read_byte);

// Drops one carriage return before the line end, then checks length and UTF-8.
Result<std::string, IoError> finish_stdin_line(std::string line);

IoError stdin_line_too_long_error();
IoError stdin_not_unicode_error();

}  // namespace sorrelbay::platform
