#pragma once

// Item progress goes out at most once per 80 milliseconds per rule: the first item always, then
// an item only when 80 ms or more have passed since the last one that went out. The counters
// handed with the item are the rule's running totals, so a report carries exact numbers.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/cleanup/guarded_entry_deletion.hpp"
#include "core/cleanup/progress_throttle.hpp"

namespace sorrelbay::core::cleanup {

// Forwards item progress through the interval of ItemProgressThrottle, with its own clock seam.
class ThrottledItemProgress {
public:
    // Monotonic nanoseconds; tests pass a clock of their own.
    using Clock = std::function<std::uint64_t()>;

    explicit ThrottledItemProgress(ItemProgressCallback forward, Clock clock = {});

    void operator()(const std::filesystem::path& item, const RuleItemCounters& counters);

    // A callback for a rule walk context; the throttle must outlive it.
    ItemProgressCallback callback();

private:
    ItemProgressCallback forward_;
    Clock clock_;
    std::optional<std::uint64_t> last_report_ns_;
};

}  // namespace sorrelbay::core::cleanup
