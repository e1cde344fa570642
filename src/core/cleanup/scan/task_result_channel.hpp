#pragma once

// The bounded hand-over of finished task measurements from the scan workers to the merging thread.
// A sender waits while the channel is full; the receiver sees the end once every sender has let
// go; a sender whose receiver has gone is told so instead of waiting forever.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace sorrelbay::core::cleanup {

template <typename T>
class BoundedChannel {
public:
    explicit BoundedChannel(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

    void add_sender() {
        std::lock_guard lock(mutex_);
        ++senders_;
    }

    void release_sender() {
        {
            std::lock_guard lock(mutex_);
            if (senders_ > 0) --senders_;
        }
        not_empty_.notify_all();
    }

    // False when the receiver has gone; the value is then dropped.
    bool send(T value) {
        std::unique_lock lock(mutex_);
        not_full_.wait(lock, [this] { return receiver_gone_ || queue_.size() < capacity_; });
        if (receiver_gone_) return false;
        queue_.push_back(std::move(value));
        lock.unlock();
        not_empty_.notify_one();
        return true;
    }

    // None once the channel is empty and every sender has let go.
    std::optional<T> receive() {
        std::unique_lock lock(mutex_);
        not_empty_.wait(lock, [this] { return !queue_.empty() || senders_ == 0; });
        if (queue_.empty()) return std::nullopt;
        T value = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        not_full_.notify_one();
        return value;
    }

    void close_receiver() {
        {
            std::lock_guard lock(mutex_);
            receiver_gone_ = true;
            queue_.clear();
        }
        not_full_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable not_full_;
    std::condition_variable not_empty_;
    std::deque<T> queue_;
    std::size_t capacity_;
    std::size_t senders_ = 0;
    bool receiver_gone_ = false;
};

}  // namespace sorrelbay::core::cleanup
