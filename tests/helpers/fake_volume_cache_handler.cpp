// An in-process Disk Cleanup handler for the engine's tests under Wine. Two classes: one answers
// IEmptyVolumeCache2 (initialised through InitializeEx), one only IEmptyVolumeCache. Each reads
// its script from the handler key it is initialised with:
//   FakeInitializeResult (DWORD)  the HRESULT of Initialize / InitializeEx
//   FakeSize (QWORD)              the size measured before a purge
//   FakeMeasureResult (DWORD)     the HRESULT of GetSpaceUsed before a purge
//   FakeVerifyResult (DWORD)      the HRESULT of GetSpaceUsed after a purge
//   FakeSizeAfterPurge (QWORD)    the size measured after a successful purge
//   FakePurgeResult (DWORD)       the HRESULT of Purge
//   FakeDeactivateResult (DWORD)  the HRESULT of Deactivate
//   FakeAskCallback (DWORD)       non-zero: GetSpaceUsed asks the callback first, and answers
//                                 E_ABORT when the callback does

#include <windows.h>

#include <emptyvc.h>

#include <atomic>

namespace {

// DllGetClassObject maps this class id to the factory whose handlers also answer kIidCache2. It
// maps the next id to the factory whose handlers do not.
constexpr CLSID kVersion2Class{0x5A0E1C2B, 0x7D3F, 0x4E61, {0x9B, 0x2A, 0x31, 0x6C, 0x8D, 0x4F, 0x10, 0xA1}};
constexpr CLSID kVersion1Class{0x5A0E1C2B, 0x7D3F, 0x4E61, {0x9B, 0x2A, 0x31, 0x6C, 0x8D, 0x4F, 0x10, 0xA2}};
// These four ids are the only interface ids the QueryInterface methods compare requests against.
constexpr IID kIidUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidCache{0x8FCE5227, 0x04DA, 0x11D1, {0xA0, 0x04, 0x00, 0x80, 0x5F, 0x8A, 0xBE, 0x06}};
constexpr IID kIidCache2{0x02B7E3BA, 0x4DB3, 0x11D2, {0xB2, 0xD9, 0x00, 0xC0, 0x4F, 0x8E, 0xEC, 0x8C}};

// Counts live FakeHandler objects. The constructor raises it and the final Release lowers it;
// DllCanUnloadNow answers S_OK only when it is zero.
std::atomic<long> g_objects{0};

// Returns fallback when the value is missing, unreadable or not REG_DWORD, so an unset script
// entry keeps the default that initialize passes in.
DWORD read_dword(HKEY key, const wchar_t* name, DWORD fallback) {
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD) {
        return fallback;
    }
    return value;
}

// Works like read_dword, but for REG_QWORD and with 0 as the fallback, so an unset FakeSize reads
// as an empty cache.
ULONGLONG read_qword(HKEY key, const wchar_t* name) {
    ULONGLONG value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_QWORD) {
        return 0;
    }
    return value;
}

// Copies the text and its terminator into CoTaskMemAlloc memory, which the caller frees with
// CoTaskMemFree. Returns null when the allocation fails.
wchar_t* task_text(const wchar_t* text) {
    const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (copy) memcpy(copy, text, bytes);
    return copy;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// One type serves both classes; version2_ only decides whether QueryInterface hands out
// kIidCache2.
class FakeHandler final : public IEmptyVolumeCache2 {
public:
    explicit FakeHandler(bool version2) : version2_(version2) { ++g_objects; }

    HRESULT WINAPI QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        // Every accepted id yields the same pointer, with a reference added before returning, so
        // the caller owns exactly one reference.
        if (IsEqualGUID(riid, kIidUnknown) || IsEqualGUID(riid, kIidCache) ||
            (version2_ && IsEqualGUID(riid, kIidCache2))) {
            *out = static_cast<IEmptyVolumeCache2*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG WINAPI AddRef() override { return ++references_; }
    // The count is kept in left because the object may already be deleted when it is returned.
    ULONG WINAPI Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            --g_objects;
            delete this;
        }
        return left;
    }

    HRESULT WINAPI Initialize(HKEY key, LPCWSTR, LPWSTR* display_name, LPWSTR* description, DWORD* flags) override {
        return initialize(key, display_name, description, nullptr, flags);
    }
    HRESULT WINAPI InitializeEx(HKEY key, LPCWSTR, LPCWSTR, LPWSTR* display_name, LPWSTR* description,
                                LPWSTR* button_text, DWORD* flags) override {
        return initialize(key, display_name, description, button_text, flags);
    }

    HRESULT WINAPI GetSpaceUsed(DWORDLONG* used, IEmptyVolumeCacheCallBack* callback) override {
        if (used == nullptr) return E_POINTER;
        if (ask_callback_ && callback != nullptr && callback->ScanProgress(0, 0, nullptr) == E_ABORT) return E_ABORT;
        // Before a successful Purge this reports the measure result and FakeSize; after one, the
        // verify result and FakeSizeAfterPurge. Example: FakeSize 4096 and FakeSizeAfterPurge 0
        // give 4096 first, then 0.
        const HRESULT result = purged_ ? verify_result_ : measure_result_;
        *used = purged_ ? size_after_purge_ : size_;
        return result;
    }
    HRESULT WINAPI Purge(DWORDLONG, IEmptyVolumeCacheCallBack* callback) override {
        if (callback != nullptr && callback->PurgeProgress(0, 0, 0, nullptr) == E_ABORT) return E_ABORT;
        // Only an S_OK purge switches GetSpaceUsed to its after-purge answers. S_FALSE, a failure
        // or an aborting callback leaves it measuring as before.
        purged_ = purge_result_ == S_OK;
        return purge_result_;
    }
    HRESULT WINAPI ShowProperties(HWND) override { return S_FALSE; }
    HRESULT WINAPI Deactivate(DWORD* flags) override {
        if (flags) *flags = 0;
        return deactivate_result_;
    }

private:
    // Private, so the object can only be destroyed through Release.
    ~FakeHandler() = default;

    // Initialize passes no button_text, and each out pointer is filled only when given. The
    // registry is read on every call, so a second initialization picks up a changed script.
    HRESULT initialize(HKEY key, LPWSTR* display_name, LPWSTR* description, LPWSTR* button_text, DWORD* flags) {
        // Texts the caller must free, as real handlers return them.
        if (display_name) *display_name = task_text(L"Fake handler");
        if (description) *description = task_text(L"Scripted by the tests");
        if (button_text) *button_text = task_text(L"Fake");
        if (flags) *flags = 0;
        size_ = read_qword(key, L"FakeSize");
        size_after_purge_ = read_qword(key, L"FakeSizeAfterPurge");
        measure_result_ = static_cast<HRESULT>(read_dword(key, L"FakeMeasureResult", S_OK));
        verify_result_ = static_cast<HRESULT>(read_dword(key, L"FakeVerifyResult", S_OK));
        purge_result_ = static_cast<HRESULT>(read_dword(key, L"FakePurgeResult", S_OK));
        deactivate_result_ = static_cast<HRESULT>(read_dword(key, L"FakeDeactivateResult", S_OK));
        ask_callback_ = read_dword(key, L"FakeAskCallback", 0) != 0;
        // All fields are set before the scripted result is returned, so even a failing
        // initialization leaves the object configured.
        return static_cast<HRESULT>(read_dword(key, L"FakeInitializeResult", S_OK));
    }

    bool version2_;
    // Starts at 1 for the creator's reference, which CreateInstance gives back once QueryInterface
    // has taken its own.
    std::atomic<ULONG> references_{1};
    ULONGLONG size_ = 0;
    ULONGLONG size_after_purge_ = 0;
    HRESULT measure_result_ = S_OK;
    HRESULT verify_result_ = S_OK;
    HRESULT purge_result_ = S_OK;
    HRESULT deactivate_result_ = S_OK;
    bool ask_callback_ = false;
    bool purged_ = false;
};

class Factory final : public IClassFactory {
public:
    explicit Factory(bool version2) : version2_(version2) {}

    HRESULT WINAPI QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (IsEqualGUID(riid, kIidUnknown) || IsEqualGUID(riid, kIidClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // The factories are static objects, so counting is a no-op and QueryInterface takes no
    // reference.
    ULONG WINAPI AddRef() override { return 2; }
    ULONG WINAPI Release() override { return 1; }
    HRESULT WINAPI CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* handler = new FakeHandler(version2_);
        // If QueryInterface fails, the Release below drops the count from 1 to 0 and deletes the
        // handler. On success, the caller's reference keeps it alive.
        const HRESULT hr = handler->QueryInterface(riid, out);
        handler->Release();
        return hr;
    }
    HRESULT WINAPI LockServer(BOOL) override { return S_OK; }

private:
    bool version2_;
};
#pragma GCC diagnostic pop

Factory g_version2_factory(true);
Factory g_version1_factory(false);

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    // An unknown class id gets null and CLASS_E_CLASSNOTAVAILABLE. A known id with an unsupported
    // riid gets E_NOINTERFACE from the factory.
    if (IsEqualGUID(clsid, kVersion2Class)) return g_version2_factory.QueryInterface(riid, out);
    if (IsEqualGUID(clsid, kVersion1Class)) return g_version1_factory.QueryInterface(riid, out);
    if (out) *out = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Factories are never counted, so only live handlers keep the library loaded.
extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }
