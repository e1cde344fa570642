/*
 * Test helpers for the machine's uninstall registry. UninstallKeysLock holds a named mutex for its
 * lifetime, so test processes that write entries take turns. UninstallEntry creates one subkey
 * under the Uninstall key for a given root and registry view, lets the test set values through
 * chained calls, and deletes the subkey with everything under it when destroyed.
 */
#include "unit/platform/windows/uninstall_test_keys.hpp"

namespace sorrelbay::platform::win::testing {

namespace {

constexpr const wchar_t* kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

}  // namespace

UninstallKeysLock::UninstallKeysLock() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\SorrelbayTestUninstallKeys")) {
    // If the mutex cannot be created, no wait happens and the destructor does nothing.
    if (mutex_) WaitForSingleObject(mutex_, INFINITE);
}

UninstallKeysLock::~UninstallKeysLock() {
    if (!mutex_) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
}

UninstallEntry::UninstallEntry(HKEY root, REGSAM view, std::wstring name)
    : root_(root), view_(view), path_(std::wstring(kUninstall) + L"\\" + std::move(name)) {
    if (RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr, &key_, nullptr) !=
        ERROR_SUCCESS) {
        // A null key_ makes the value setters skip their writes and the destructor skip its close.
        key_ = nullptr;
    }
}

UninstallEntry::~UninstallEntry() {
    if (key_) RegCloseKey(key_);
    HKEY parent = nullptr;
    // The parent is opened with the same view flag, so the deletes below reach the view the entry
    // was created in.
    if (RegOpenKeyExW(root_, kUninstall, 0, KEY_ALL_ACCESS | view_, &parent) != ERROR_SUCCESS) return;
    // The relative name is path_ without the Uninstall prefix and its backslash. RegDeleteTreeW
    // removes the contents, then RegDeleteKeyExW removes the key itself in that view.
    RegDeleteTreeW(parent, path_.substr(std::wstring(kUninstall).size() + 1).c_str());
    RegDeleteKeyExW(parent, path_.substr(std::wstring(kUninstall).size() + 1).c_str(), view_, 0);
    RegCloseKey(parent);
}

UninstallEntry& UninstallEntry::text(const wchar_t* name, const std::wstring& value, DWORD type) {
    if (key_) {
        // The size counts the terminating NUL in wide characters, as string values require.
        RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    return *this;
}

UninstallEntry& UninstallEntry::dword(const wchar_t* name, DWORD value) {
    if (key_) RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    return *this;
}

}  // namespace sorrelbay::platform::win::testing
