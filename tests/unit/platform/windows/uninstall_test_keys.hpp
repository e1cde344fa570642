#pragma once

// Uninstall registrations the windows tests write into the test prefix's registry, and the lock
// that keeps the test processes that write or fingerprint those keys from running at once.

#include <windows.h>

#include <string>

namespace sorrelbay::platform::win::testing {

// Held across processes (a named mutex) for the life of the guard.
class UninstallKeysLock {
public:
    UninstallKeysLock();
    ~UninstallKeysLock();
    UninstallKeysLock(const UninstallKeysLock&) = delete;
    UninstallKeysLock& operator=(const UninstallKeysLock&) = delete;

private:
    HANDLE mutex_;
};

// An Uninstall subkey under `root` in one view, removed with everything below it when the guard
// ends.
class UninstallEntry {
public:
    UninstallEntry(HKEY root, REGSAM view, std::wstring name);
    ~UninstallEntry();
    UninstallEntry(const UninstallEntry&) = delete;
    UninstallEntry& operator=(const UninstallEntry&) = delete;

    bool created() const noexcept { return key_ != nullptr; }
    UninstallEntry& text(const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ);
    UninstallEntry& dword(const wchar_t* name, DWORD value);

private:
    HKEY root_;
    REGSAM view_;
    std::wstring path_;
    HKEY key_ = nullptr;
};

}  // namespace sorrelbay::platform::win::testing
