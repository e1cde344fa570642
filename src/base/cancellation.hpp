#pragma once

// A CancellationCheck answers true once the operation it belongs to has been asked to stop, and
// keeps answering true. Its body only reads a shared atomic flag, so it is cheap and may be called
// from any thread.

#include <atomic>
#include <functional>
#include <memory>

namespace sorrelbay::util {

using CancellationCheck = std::function<bool()>;

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline CancelFlag make_cancel_flag() { return std::make_shared<std::atomic<bool>>(false); }

inline CancellationCheck cancellation_from_flag(CancelFlag flag) {
    return [flag = std::move(flag)] { return flag->load(std::memory_order_acquire); };
}

// Asks the check afresh each time; an empty check never cancels.
inline bool is_cancellation_requested(const CancellationCheck& check) { return check && check(); }

inline CancellationCheck never_cancelled() {
    return [] { return false; };
}

}  // namespace sorrelbay::util
