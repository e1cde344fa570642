#pragma once

// Marks a lock's state poisoned when an exception leaves the section that holds it: what the lock
// guards may then be half-changed, and nobody may trust it again.

#include <exception>

namespace sorrelbay::core {

class PoisonOnUnwind {
public:
    explicit PoisonOnUnwind(bool& poisoned) : poisoned_(poisoned), exceptions_(std::uncaught_exceptions()) {}
    ~PoisonOnUnwind() {
        if (std::uncaught_exceptions() > exceptions_) poisoned_ = true;
    }
    PoisonOnUnwind(const PoisonOnUnwind&) = delete;
    PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;

private:
    bool& poisoned_;
    int exceptions_;
};

}  // namespace sorrelbay::core
