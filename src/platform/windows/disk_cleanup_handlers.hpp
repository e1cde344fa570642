#pragma once

// The Disk Cleanup handler session on this machine: the calling thread's COM apartment, the
// VolumeCaches key under HKEY_LOCAL_MACHINE, one handler key, and the handler activated from it
// through IEmptyVolumeCache(2), measured, purged and deactivated.

#include <windows.h>

#include <memory>
#include <string>

#include "base/result.hpp"
#include "platform/disk_cleanup_sources.hpp"

namespace sorrelbay::platform::win {

inline constexpr const wchar_t* kVolumeCachesKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VolumeCaches";

// The multithreaded apartment for the calling thread, uninitialised at the end only when this
// guard initialised it; a thread already in another apartment keeps it.
class ComApartment {
public:
    // The failure text "native disk cleanup COM initialization failed: HRESULT(...)".
    static Result<std::unique_ptr<ComApartment>, std::string> enter();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    explicit ComApartment(bool uninitialize) noexcept : uninitialize_(uninitialize) {}
    bool uninitialize_;
};

// The COM apartment, then the VolumeCaches key opened for reading under `root` (tests name a key
// of their own; the engine passes HKEY_LOCAL_MACHINE and kVolumeCachesKey).
Result<std::unique_ptr<DiskCleanupHandlerSession>, std::string> open_disk_cleanup_handler_session(
    HKEY root, const wchar_t* volume_caches_key);

}  // namespace sorrelbay::platform::win
