#pragma once

// Threads the platform starts for itself: each is started by one call and joined by the same
// caller before that call returns. A body that ends abnormally (an exception escaping it) leaves
// that fact in the result slot instead of ending the process.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/result.hpp"
#include "base/io_error.hpp"
#include "platform/thread_name.hpp"

namespace sorrelbay::platform {

struct WorkerAbnormalEnd {};

template <typename T>
class WorkerHandle {
public:
    struct Slot {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::optional<T> value;
    };

    WorkerHandle() = default;
    WorkerHandle(std::thread thread, std::shared_ptr<Slot> slot) : thread_(std::move(thread)), slot_(std::move(slot)) {}
    WorkerHandle(WorkerHandle&&) noexcept = default;
    WorkerHandle& operator=(WorkerHandle&&) noexcept = default;
    ~WorkerHandle() {
        if (thread_.joinable()) thread_.join();
    }

    bool started() const noexcept { return thread_.joinable(); }

    // Whether the body has returned, waiting at most `limit`.
    bool wait_finished_for(std::chrono::milliseconds limit) {
        std::unique_lock lock(slot_->mutex);
        return slot_->finished.wait_for(lock, limit, [&] { return slot_->done; });
    }

    // Waits for the thread without a time limit and takes its value, or the abnormal end.
    Result<T, WorkerAbnormalEnd> join() {
        thread_.join();
        std::lock_guard lock(slot_->mutex);
        if (!slot_->value) return Unexpected(WorkerAbnormalEnd{});
        T value = std::move(*slot_->value);
        slot_->value.reset();
        return value;
    }

private:
    std::thread thread_;
    std::shared_ptr<Slot> slot_;
};

// Starts `body` on a new thread carrying `name` (empty: no name). The body's captures move into the
// thread; when the thread cannot be created they are released at once and the error returned.
template <typename T, typename Body>
Result<WorkerHandle<T>, IoError> spawn_worker(std::string name, Body&& body) {
    auto slot = std::make_shared<typename WorkerHandle<T>::Slot>();
    try {
        std::thread thread([slot, name = std::move(name), body = std::forward<Body>(body)]() mutable {
            if (!name.empty()) name_current_thread(name);
            std::optional<T> value;
            try {
                value.emplace(body());
            } catch (...) {
                value.reset();
            }
            std::lock_guard lock(slot->mutex);
            slot->value = std::move(value);
            slot->done = true;
            slot->finished.notify_all();
        });
        return WorkerHandle<T>(std::move(thread), std::move(slot));
    } catch (const std::system_error& e) {
        return Unexpected(IoError::from_os_code(e.code().value()));
    } catch (...) {
        return Unexpected(IoError::from_kind(IoErrorKind::OutOfMemory, "failed to start a worker thread"));
    }
}

}  // namespace sorrelbay::platform
