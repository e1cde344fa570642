/*
 * Exercises the COM object made by create_disk_cleanup_callback and the ComApartment guard.
 * CallbackUnderTest hands the callback a cancellation check that reads a shared atomic flag, so a
 * test can turn cancellation on after the object exists; the progress calls then answer E_ABORT
 * instead of S_OK, on the creating thread or another. The interface test checks that IUnknown,
 * IAgileObject and IInspectable give one identity, that an unknown interface or a null out-pointer
 * fails, and what the IInspectable methods report. The apartment test runs each case on a fresh
 * thread, so each starts with COM uninitialised.
 */
#include "platform/windows/disk_cleanup_callback.hpp"

#include <windows.h>

#include <inspectable.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/windows/disk_cleanup_handlers.hpp"

namespace sorrelbay::platform::win {
namespace {

// The lambda captures its own copy of the shared pointer, so the flag lives as long as the
// callback keeps the check.
struct CallbackUnderTest {
    CallbackUnderTest()
        : flag(std::make_shared<std::atomic<bool>>(false)),
          callback(create_disk_cleanup_callback(
              std::make_shared<const util::CancellationCheck>([flag = flag] { return flag->load(); }))) {}

    std::shared_ptr<std::atomic<bool>> flag;
    ComRef<IEmptyVolumeCacheCallBack> callback;
};

TEST(DiskCleanupCallbackObject, AnswersItsInterfacesAndNothingElse) {
    CallbackUnderTest object;
    const auto ask = [&](const GUID& iid, void** out) { return object.callback->QueryInterface(iid, out); };

    void* identity = nullptr;
    ASSERT_EQ(ask(kIidUnknown, &identity), S_OK);
    // Takes over the reference that QueryInterface added and releases it when the test ends; the
    // other references are released by hand.
    ComRef<IUnknown> unknown(static_cast<IUnknown*>(identity));
    for (const GUID& iid : {kIidAgileObject, kIidInspectable}) {
        void* same = nullptr;
        ASSERT_EQ(ask(iid, &same), S_OK);
        EXPECT_EQ(same, identity);
        static_cast<IUnknown*>(same)->Release();
    }
    void* callback = nullptr;
    ASSERT_EQ(ask(kIidEmptyVolumeCacheCallBack, &callback), S_OK);
    EXPECT_EQ(callback, static_cast<void*>(object.callback.get()));
    static_cast<IUnknown*>(callback)->Release();

    void* marshal = nullptr;
    ASSERT_EQ(ask(kIidMarshal, &marshal), S_OK);
    ASSERT_NE(marshal, nullptr);
    static_cast<IUnknown*>(marshal)->Release();

    // Preset to a non-null value to show that a refused interface clears the out-pointer.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(ask(kIidEmptyVolumeCache, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(ask(kIidUnknown, nullptr), E_POINTER);

    auto* inspectable = static_cast<IInspectable*>(identity);
    // Both the count and the pointer are preset to show that they are overwritten: no IIDs are
    // reported.
    ULONG count = 7;
    IID* iids = reinterpret_cast<IID*>(1);
    EXPECT_EQ(inspectable->GetIids(&count, &iids), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(iids, nullptr);
    HSTRING name = reinterpret_cast<HSTRING>(1);
    EXPECT_EQ(inspectable->GetRuntimeClassName(&name), S_OK);
    EXPECT_EQ(name, nullptr);
    TrustLevel trust = FullTrust;
    EXPECT_EQ(inspectable->GetTrustLevel(&trust), S_OK);
    EXPECT_EQ(trust, BaseTrust);
}

TEST(DiskCleanupCallbackObject, ProgressCallsTurnCancellationIntoAbort) {
    CallbackUnderTest object;
    EXPECT_EQ(object.callback->ScanProgress(1, 0, nullptr), S_OK);
    EXPECT_EQ(object.callback->PurgeProgress(1, 2, 0, L"ignored"), S_OK);
    object.flag->store(true);
    // Asked from another thread, as a handler may.
    HRESULT from_thread = S_OK;
    std::thread([&] { from_thread = object.callback->ScanProgress(1, 0, nullptr); }).join();
    EXPECT_EQ(from_thread, E_ABORT);
    EXPECT_EQ(object.callback->PurgeProgress(1, 2, 0, nullptr), E_ABORT);
}

TEST(DiskCleanupComApartment, AThreadInASingleThreadedApartmentKeepsIt) {
    std::thread([] {
        // The thread enters an apartment itself first, so the guard finds one already present.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        {
            auto guard = ComApartment::enter();
            ASSERT_TRUE(guard) << guard.error();
        }
        // Still initialised once by this thread: a second initialisation answers S_FALSE.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        // Two calls balance the two successful initialisations, the S_OK one and the S_FALSE one.
        CoUninitialize();
        CoUninitialize();
    }).join();
    std::thread([] {
        {
            auto guard = ComApartment::enter();
            ASSERT_TRUE(guard) << guard.error();
        }
        // The guard that initialised the apartment ended it.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        CoUninitialize();
    }).join();
}

}  // namespace
}  // namespace sorrelbay::platform::win
