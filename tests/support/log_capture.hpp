#pragma once

// Captures the logger's lines for the life of the guard, at the given filter, then restores the
// default filter and standard error.

#include <string>
#include <string_view>
#include <vector>

namespace sorrelbay::test {

class LogCapture {
public:
    explicit LogCapture(std::string_view filter = "info");
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // Each line's message, without its timestamp, level and target.
    std::vector<std::string> messages() const;
    // Lines that contain every one of the given pieces.
    std::vector<std::string> matching(std::initializer_list<std::string_view> pieces) const;
};

}  // namespace sorrelbay::test
