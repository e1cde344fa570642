#pragma once

// The owners of windows handles, one UniqueHandle per kind of close.

#include <windows.h>
#include <objbase.h>

#include "platform/unique_handle.hpp"

namespace sorrelbay::platform::win {

// A kernel object: files, processes, snapshots, events. Calls fail with either null or
// INVALID_HANDLE_VALUE, so neither is closed.
struct KernelHandleTraits {
    using value_type = HANDLE;
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool is_valid(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { CloseHandle(h); }
};
using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;

// A FindFirstFile enumeration.
struct FindHandleTraits {
    using value_type = HANDLE;
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool is_valid(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { FindClose(h); }
};
using UniqueFindHandle = UniqueHandle<FindHandleTraits>;

// An open registry key.
struct RegistryKeyTraits {
    using value_type = HKEY;
    static HKEY invalid() noexcept { return nullptr; }
    static bool is_valid(HKEY key) noexcept { return key != nullptr; }
    static void close(HKEY key) noexcept { RegCloseKey(key); }
};
using UniqueRegistryKey = UniqueHandle<RegistryKeyTraits>;

// A text the system allocated for the caller (CoTaskMemAlloc), such as a known folder's path.
struct CoTaskTextTraits {
    using value_type = PWSTR;
    static PWSTR invalid() noexcept { return nullptr; }
    static bool is_valid(PWSTR text) noexcept { return text != nullptr; }
    static void close(PWSTR text) noexcept { CoTaskMemFree(text); }
};
using UniqueCoTaskText = UniqueHandle<CoTaskTextTraits>;

}  // namespace sorrelbay::platform::win
