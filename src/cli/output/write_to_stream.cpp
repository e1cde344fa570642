/*
 * Writes text to stdout or stderr and flushes at once. Only stderr writes take the shared log
 * lock, so report text and log lines never interleave there.
 */
#include <cstdio>
#include <mutex>

#include "cli/output/output_stream.hpp"
#include "base/logger.hpp"

namespace sorrelbay::cli {

void write_to_stream(OutputStream stream, std::string_view text) {
    if (stream == OutputStream::Stdout) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return;
    }
    const std::lock_guard<std::mutex> lock(log::stderr_mutex());
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace sorrelbay::cli
