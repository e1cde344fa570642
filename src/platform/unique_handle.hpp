#pragma once

// The one owner of a system handle: a descriptor, a HANDLE, a find handle, a registry key, a
// block of system memory. A traits type names the value type, what counts as no handle and how
// one is closed; per-target traits live beside their implementations.
//
//   struct Traits {
//       using value_type = ...;
//       static value_type invalid() noexcept;
//       static bool is_valid(value_type) noexcept;
//       static void close(value_type) noexcept;
//   };

#include <utility>

namespace sorrelbay::platform {

template <typename Traits>
class UniqueHandle {
public:
    using value_type = typename Traits::value_type;

    UniqueHandle() noexcept : value_(Traits::invalid()) {}
    explicit UniqueHandle(value_type value) noexcept : value_(value) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    value_type get() const noexcept { return value_; }
    bool valid() const noexcept { return Traits::is_valid(value_); }
    explicit operator bool() const noexcept { return valid(); }
    // For calls that return a handle through a pointer; the handle held so far is closed first.
    value_type* out() noexcept {
        reset();
        return &value_;
    }
    value_type release() noexcept { return std::exchange(value_, Traits::invalid()); }
    void reset(value_type value = Traits::invalid()) noexcept {
        const value_type old = std::exchange(value_, value);
        if (Traits::is_valid(old)) Traits::close(old);
    }

private:
    value_type value_;
};

}  // namespace sorrelbay::platform
