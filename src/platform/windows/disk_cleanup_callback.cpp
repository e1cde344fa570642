/*
 * Provides the COM callback handed to Disk Cleanup handlers. create_disk_cleanup_callback returns
 * a heap object holding one reference, and its ScanProgress and PurgeProgress both answer from the
 * shared cancellation check. Reference counting is atomic, and the free-threaded marshaler is
 * aggregated with the object's IInspectable identity, so the object can be called from any thread.
 */
#include "platform/windows/disk_cleanup_callback.hpp"

#include <inspectable.h>

#include <atomic>

namespace sorrelbay::platform::win {

namespace {

// A COM caller may pass a null interface identifier although the parameter is a reference; kept
// out of line so the test is not folded away.
[[gnu::noinline]] bool is_null_address(const void* address) noexcept { return address == nullptr; }

// The identity is the IInspectable base; the callback interface is the second base. COM
// interfaces have no virtual destructor: the object deletes itself in its last Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class DiskCleanupCallback final : public IInspectable, public IEmptyVolumeCacheCallBack {
public:
    // If the marshaler cannot be created the object still works, but QueryInterface for IMarshal
    // then fails with E_NOINTERFACE.
    explicit DiskCleanupCallback(std::shared_ptr<const util::CancellationCheck> cancellation)
        : cancellation_(std::move(cancellation)) {
        IUnknown* marshaler = nullptr;
        if (SUCCEEDED(CoCreateFreeThreadedMarshaler(identity(), &marshaler))) marshaler_ = marshaler;
    }
    DiskCleanupCallback(const DiskCleanupCallback&) = delete;
    DiskCleanupCallback& operator=(const DiskCleanupCallback&) = delete;

    // IUnknown, IAgileObject and IInspectable all return the same identity pointer, so COM
    // identity comparisons agree; each successful answer adds one reference for the caller.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr || is_null_address(&riid)) return E_POINTER;
        *out = nullptr;
        if (IsEqualGUID(riid, kIidUnknown) || IsEqualGUID(riid, kIidAgileObject) ||
            IsEqualGUID(riid, kIidInspectable)) {
            *out = identity();
        } else if (IsEqualGUID(riid, kIidEmptyVolumeCacheCallBack)) {
            *out = static_cast<IEmptyVolumeCacheCallBack*>(this);
        } else if (IsEqualGUID(riid, kIidMarshal)) {
            // The aggregated marshaler answers IMarshal and counts the reference itself, which is
            // why this branch returns before AddRef.
            return marshaler_ ? marshaler_->QueryInterface(riid, out) : E_NOINTERFACE;
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }

    ULONG STDMETHODCALLTYPE Release() override {
        // The count left is kept in a local, because after delete the members no longer exist.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
        if (count == nullptr || iids == nullptr) return E_POINTER;
        *count = 0;
        *iids = nullptr;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
        if (name == nullptr) return E_POINTER;
        *name = nullptr;  // the empty class name
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
        if (level == nullptr) return E_POINTER;
        *level = BaseTrust;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE ScanProgress(DWORDLONG, DWORD, LPCWSTR) override { return answer(); }
    HRESULT STDMETHODCALLTYPE PurgeProgress(DWORDLONG, DWORDLONG, DWORD, LPCWSTR) override { return answer(); }

private:
    // Private, so the only way to end the object is the last Release.
    ~DiskCleanupCallback() {
        if (marshaler_) marshaler_->Release();
    }

    IUnknown* identity() noexcept { return static_cast<IInspectable*>(this); }

    // Once cancellation is requested, every progress call answers E_ABORT; until then, S_OK.
    HRESULT answer() const { return util::is_cancellation_requested(*cancellation_) ? E_ABORT : S_OK; }

    // Starts at one: the reference create_disk_cleanup_callback hands to its caller.
    std::atomic<ULONG> references_{1};
    std::shared_ptr<const util::CancellationCheck> cancellation_;
    IUnknown* marshaler_ = nullptr;
};
#pragma GCC diagnostic pop

}  // namespace

IEmptyVolumeCacheCallBack* create_disk_cleanup_callback(std::shared_ptr<const util::CancellationCheck> cancellation) {
    auto* callback = new DiskCleanupCallback(std::move(cancellation));
    return static_cast<IEmptyVolumeCacheCallBack*>(callback);
}

}  // namespace sorrelbay::platform::win
