#pragma once

// The callback object the Disk Cleanup handlers call while they measure and purge. It reports no
// progress; it only turns the caller's cancellation into E_ABORT. Agile, so a handler may call it
// from any thread: IUnknown, IAgileObject and IInspectable answer with its identity, IMarshal
// through the free-threaded marshaler.

#include <windows.h>

#include <emptyvc.h>

#include <memory>

#include "base/cancellation.hpp"

namespace sorrelbay::platform::win {

// The interface identifiers the engine uses, as Windows publishes them.
inline constexpr GUID kIidEmptyVolumeCache{0x8FCE5227, 0x04DA, 0x11D1, {0xA0, 0x04, 0x00, 0x80, 0x5F, 0x8A, 0xBE, 0x06}};
inline constexpr GUID kIidEmptyVolumeCache2{0x02B7E3BA, 0x4DB3, 0x11D2, {0xB2, 0xD9, 0x00, 0xC0, 0x4F, 0x8E, 0xEC, 0x8C}};
inline constexpr GUID kIidEmptyVolumeCacheCallBack{
    0x6E793361, 0x73C6, 0x11D0, {0x84, 0x69, 0x00, 0xAA, 0x00, 0x44, 0x29, 0x01}};
inline constexpr GUID kIidUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID kIidMarshal{0x00000003, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID kIidAgileObject{0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};
inline constexpr GUID kIidInspectable{0xAF86E2E0, 0xB12D, 0x4C6A, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};

// A new callback object holding one shared reference to the cancellation check; the caller owns
// the one reference returned. The last release drops the check and frees the object.
IEmptyVolumeCacheCallBack* create_disk_cleanup_callback(std::shared_ptr<const util::CancellationCheck> cancellation);

// Releases a COM interface when the guard ends.
template <typename Interface>
class ComRef {
public:
    ComRef() = default;
    explicit ComRef(Interface* raw) noexcept : raw_(raw) {}
    ~ComRef() { reset(); }
    ComRef(ComRef&& other) noexcept : raw_(other.raw_) { other.raw_ = nullptr; }
    ComRef& operator=(ComRef&& other) noexcept {
        if (this != &other) {
            reset();
            raw_ = other.raw_;
            other.raw_ = nullptr;
        }
        return *this;
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    Interface* get() const noexcept { return raw_; }
    Interface* operator->() const noexcept { return raw_; }
    explicit operator bool() const noexcept { return raw_ != nullptr; }
    void reset() noexcept {
        if (raw_) raw_->Release();
        raw_ = nullptr;
    }

private:
    Interface* raw_ = nullptr;
};

}  // namespace sorrelbay::platform::win
