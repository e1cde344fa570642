/*
 * Drives one Disk Cleanup handler through COM. open_disk_cleanup_handler_session enters the
 * thread's apartment and opens the VolumeCaches key, and open_handler_key opens one handler's
 * subkey. activate then reads that subkey's class identifier, creates the handler in-process,
 * initializes it for a volume and pairs it with a cancellation callback. The resulting
 * ActiveHandler measures and purges, and deactivates the handler when destroyed. The session alone
 * holds the apartment; keys and handlers hold only their registry key or COM references.
 */
#include "platform/windows/disk_cleanup_handlers.hpp"

#include <objbase.h>

#include "base/bounded_text.hpp"
#include "base/logger.hpp"
#include "base/utf.hpp"
#include "platform/disk_cleanup_handler_class.hpp"
#include "platform/disk_cleanup_log.hpp"
#include "platform/windows/disk_cleanup_callback.hpp"
#include "platform/windows/disk_cleanup_native.hpp"
#include "platform/windows/registry_key_windows.hpp"
#include "platform/windows/wide_text.hpp"

namespace sorrelbay::platform::win {

namespace {

constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002);
constexpr HRESULT kPathNotFound = static_cast<HRESULT>(0x80070003);
constexpr HRESULT kInvalidClassString = static_cast<HRESULT>(0x800401F3);  // CO_E_CLASSSTRING
// All bits set; a handler reporting this size is treated as not knowing it.
constexpr DWORDLONG kUnknownSize = ~DWORDLONG{0};

// The conversion is lossy, so invalid UTF-8 does not fail the call; the UTF-16 units are copied
// one to one into wchar_t, which is 16 bits on Windows.
std::wstring wide(std::string_view utf8) {
    const std::u16string units = util::utf8_to_utf16_lossy(utf8);
    return std::wstring(units.begin(), units.end());
}

// Null entries are skipped; the texts are ones a handler allocated with the COM task allocator.
void free_texts(std::initializer_list<LPWSTR> texts) {
    for (LPWSTR text : texts) {
        if (text) CoTaskMemFree(text);
    }
}

class ActiveHandler final : public ActiveDiskCleanupHandler {
public:
    ActiveHandler(std::string key_name, ComRef<IEmptyVolumeCache> handler, ComRef<IEmptyVolumeCacheCallBack> callback)
        : key_name_(std::move(key_name)), handler_(std::move(handler)), callback_(std::move(callback)) {}

    // Deactivate runs before the handler and callback references are released; a failure can only
    // be logged from a destructor, and the returned flags are not read.
    ~ActiveHandler() override {
        DWORD flags = 0;
        const HRESULT hr = handler_->Deactivate(&flags);
        if (FAILED(hr)) {
            SORRELBAY_LOG(log::Level::Warn, kDiskCleanupLogTarget,
                          log::Event("windows_disk_cleanup_handler_deactivate_failed")
                              .field("handler", key_name_)
                              .field("error", util::bounded_text_of_string(com_error_text(hr)))
                              .text());
        }
        handler_.reset();
        callback_.reset();
    }
    ActiveHandler(const ActiveHandler&) = delete;
    ActiveHandler& operator=(const ActiveHandler&) = delete;

    HandlerMeasurement measure() override {
        DWORDLONG used = 0;
        const HRESULT hr = handler_->GetSpaceUsed(&used, callback_.get());
        using State = HandlerMeasurement::State;
        // A missing file or path counts as a measured zero, not a failure.
        if (hr == kFileNotFound || hr == kPathNotFound) return {State::Measured, 0, {}};
        if (hr == E_ABORT) return {State::Cancelled, 0, {}};
        // S_FALSE is a success code, so it must be tested here; FAILED would let it through to the
        // size check.
        if (hr == S_FALSE) return {State::Failed, 0, "cleanup handler measurement is unavailable"};
        if (FAILED(hr)) {
            return {State::Failed, 0, "cleanup handler measurement failed: " + hresult_text(static_cast<std::int32_t>(hr))};
        }
        if (used == kUnknownSize) return {State::Failed, 0, "cleanup handler returned an unknown size"};
        return {State::Measured, static_cast<std::uint64_t>(used), {}};
    }

    HandlerPurge purge(std::uint64_t bytes_to_free) override {
        const HRESULT hr = handler_->Purge(static_cast<DWORDLONG>(bytes_to_free), callback_.get());
        using State = HandlerPurge::State;
        // Only S_OK counts as done; S_FALSE and any other code fall to the failure text.
        if (hr == S_OK) return {State::Done, {}};
        if (hr == E_ABORT) return {State::Cancelled, {}};
        return {State::Failed, "cleanup handler execution failed: " + hresult_text(static_cast<std::int32_t>(hr))};
    }

private:
    std::string key_name_;
    ComRef<IEmptyVolumeCache> handler_;
    ComRef<IEmptyVolumeCacheCallBack> callback_;
};

class HandlerKey final : public DiskCleanupHandlerKey {
public:
    HandlerKey(UniqueRegistryKey key, std::string name) : key_(std::move(key)), name_(std::move(name)) {}

    Result<std::unique_ptr<ActiveDiskCleanupHandler>, std::string> activate(
        std::string_view volume, const util::CancellationCheck& cancellation) override {
        // The empty value name reads the key's default value, expected to hold the handler's class
        // identifier as text.
        auto value = query_registry_value_bytes(key_.get(), L"");
        if (!value) return Unexpected("cleanup handler class is unavailable: " + os_error_text(value.error()));
        const auto text = registry_value_text(value->bytes, value->type);
        if (!text) return Unexpected("cleanup handler class is unavailable: " + os_error_text(ERROR_BAD_FILE_TYPE));
        const auto id = parse_class_identifier(strip_class_braces(*text));
        if (!id) return Unexpected("cleanup handler class is invalid: " + com_error_text(kInvalidClassString));
        // Data4 starts zeroed and is filled from the parsed bytes on the next line.
        CLSID clsid{id->data1, id->data2, id->data3, {}};
        std::copy(id->data4.begin(), id->data4.end(), clsid.Data4);

        void* created = nullptr;
        const HRESULT created_hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kIidEmptyVolumeCache, &created);
        // A success code with no object is reported as E_POINTER, so the caller always gets a
        // failure text.
        if (FAILED(created_hr) || created == nullptr) {
            return Unexpected("cleanup handler activation failed: " +
                              com_error_text(FAILED(created_hr) ? created_hr : E_POINTER));
        }
        ComRef<IEmptyVolumeCache> handler(static_cast<IEmptyVolumeCache*>(created));

        const std::wstring volume_text = wide(volume);
        const std::wstring key_name = wide(name_);
        LPWSTR display_name = nullptr;
        LPWSTR description = nullptr;
        LPWSTR button_text = nullptr;
        DWORD flags = 0;
        HRESULT init_hr = S_OK;
        void* second = nullptr;
        // A handler that offers IEmptyVolumeCache2 gets InitializeEx with the handler key's name
        // and a button text; any other gets Initialize.
        if (SUCCEEDED(handler->QueryInterface(kIidEmptyVolumeCache2, &second)) && second != nullptr) {
            ComRef<IEmptyVolumeCache2> handler2(static_cast<IEmptyVolumeCache2*>(second));
            init_hr = handler2->InitializeEx(key_.get(), volume_text.c_str(), key_name.c_str(), &display_name,
                                             &description, &button_text, &flags);
        } else {
            init_hr = handler->Initialize(key_.get(), volume_text.c_str(), &display_name, &description, &flags);
        }
        // The display texts are not used, so they are freed at once, before the result is checked;
        // on failure the handler reference is released as handler leaves scope.
        free_texts({display_name, description, button_text});
        if (FAILED(init_hr)) return Unexpected("cleanup handler initialization failed: " + com_error_text(init_hr));

        // The callback holds its own copy of the check behind a shared pointer, since it is a COM
        // object that may be kept past this call.
        auto shared_check = std::make_shared<const util::CancellationCheck>(cancellation);
        ComRef<IEmptyVolumeCacheCallBack> callback(create_disk_cleanup_callback(std::move(shared_check)));
        return std::unique_ptr<ActiveDiskCleanupHandler>(
            std::make_unique<ActiveHandler>(name_, std::move(handler), std::move(callback)));
    }

private:
    UniqueRegistryKey key_;
    std::string name_;
};

class HandlerSession final : public DiskCleanupHandlerSession {
public:
    HandlerSession(std::unique_ptr<ComApartment> apartment, UniqueRegistryKey root)
        : apartment_(std::move(apartment)), root_(std::move(root)) {}

    Result<std::unique_ptr<DiskCleanupHandlerKey>, HandlerKeyOpenFailure> open_handler_key(
        std::string_view key_name) override {
        auto key = open_native_registry_key(root_.get(), util::utf8_to_utf16_lossy(key_name), KEY_READ);
        // The first field tells whether the key is simply missing (ERROR_FILE_NOT_FOUND) as
        // opposed to any other failure.
        if (!key) return Unexpected(HandlerKeyOpenFailure{key.error() == ERROR_FILE_NOT_FOUND, os_error_text(key.error())});
        return std::unique_ptr<DiskCleanupHandlerKey>(std::make_unique<HandlerKey>(std::move(*key), std::string(key_name)));
    }

private:
    // Declared first, so the key closes before the apartment ends.
    std::unique_ptr<ComApartment> apartment_;
    UniqueRegistryKey root_;
};

}  // namespace

Result<std::unique_ptr<ComApartment>, std::string> ComApartment::enter() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Any success, S_FALSE for a thread already in the multithreaded apartment included, adds a
    // reference that must be balanced, so this guard uninitialises.
    if (SUCCEEDED(hr)) return std::unique_ptr<ComApartment>(new ComApartment(true));
    // RPC_E_CHANGED_MODE means the thread is already in another apartment; it keeps it, and this
    // guard never calls CoUninitialize.
    if (hr == RPC_E_CHANGED_MODE) return std::unique_ptr<ComApartment>(new ComApartment(false));
    return Unexpected("native disk cleanup COM initialization failed: " + hresult_text(static_cast<std::int32_t>(hr)));
}

ComApartment::~ComApartment() {
    if (uninitialize_) CoUninitialize();
}

Result<std::unique_ptr<DiskCleanupHandlerSession>, std::string> open_disk_cleanup_handler_session(
    HKEY root, const wchar_t* volume_caches_key) {
    // The apartment is entered before the key is opened, and its failure is reported first; a key
    // opened in that case closes on return.
    auto apartment = ComApartment::enter();
    auto key = open_native_registry_key(root, to_u16(volume_caches_key), KEY_READ);
    if (!apartment) return Unexpected(std::move(apartment.error()));
    if (!key) return Unexpected("Windows disk cleanup registry is unavailable: " + os_error_text(key.error()));
    return std::unique_ptr<DiskCleanupHandlerSession>(
        std::make_unique<HandlerSession>(std::move(*apartment), std::move(*key)));
}

}  // namespace sorrelbay::platform::win
