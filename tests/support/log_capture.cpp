/*
 * Routes the logger's output into a process-wide list. The sink is a plain function, so the lines
 * live in globals guarded by a mutex against logging from other threads. Building a capture clears
 * earlier lines; destroying it restores the default configuration.
 */
#include "support/log_capture.hpp"

#include <mutex>

#include "base/logger.hpp"

namespace sorrelbay::test {

namespace {

std::mutex g_mutex;
std::vector<std::string> g_lines;

void capture(std::string_view line) {
    std::lock_guard lock(g_mutex);
    g_lines.emplace_back(line);
}

}  // namespace

LogCapture::LogCapture(std::string_view filter) {
    {
        std::lock_guard lock(g_mutex);
        g_lines.clear();
    }
    log::Config config;
    config.filter = log::Filter::parse(filter);
    config.sink = &capture;
    log::configure(std::move(config));
}

LogCapture::~LogCapture() { log::configure(log::Config{}); }

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(g_mutex);
    return g_lines;
}

std::vector<std::string> LogCapture::messages() const {
    std::vector<std::string> out;
    for (const std::string& line : lines()) {
        // Everything up to and including the first "] " is dropped, along with trailing newlines
        // and carriage returns. A line without "] " is kept whole.
        const auto end = line.find("] ");
        std::string message = end == std::string::npos ? line : line.substr(end + 2);
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        out.push_back(std::move(message));
    }
    return out;
}

std::vector<std::string> LogCapture::matching(std::initializer_list<std::string_view> pieces) const {
    std::vector<std::string> out;
    for (const std::string& line : lines()) {
        bool all = true;
        for (std::string_view piece : pieces) all = all && line.find(piece) != std::string::npos;
        if (all) out.push_back(line);
    }
    return out;
}

}  // namespace sorrelbay::test
