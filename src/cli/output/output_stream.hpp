#pragma once

// The two streams the front end prints to, and the one place that writes to them.

#include <cstdint>
#include <functional>
#include <string_view>

namespace sorrelbay::cli {

enum class OutputStream : std::uint8_t { Stdout, Stderr };

// Writes the bytes as they are and flushes. Standard error is written under the shared stderr
// lock so a report never interleaves with a log line. A failed write is not reported.
void write_to_stream(OutputStream stream, std::string_view text);

// Where a caller's output goes: write_to_stream in the process, a recorder in tests.
using StreamWriter = std::function<void(OutputStream, std::string_view)>;

}  // namespace sorrelbay::cli
