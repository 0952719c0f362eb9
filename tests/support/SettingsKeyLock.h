#pragma once
// Test programs run in parallel processes that share one registry. A test
// that reads or writes the program's settings key holds this lock for its
// whole length; the key's values are removed when the lock is taken and
// again when it is given back, so every such test starts and ends with
// nothing stored. The key itself goes too unless it has subkeys (the
// stand-in server keeps its per-user default in one, "Server").
#include <windows.h>

namespace testing_support {

constexpr wchar_t kSettingsKeyPath[] = L"Software\\Plenmark\\Quarrow";

// Removes every value, then the key when nothing else lives under it.
// Gives true when the key is gone.
inline bool DeleteSettingsKey() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKeyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return true;
    for (;;) {
        wchar_t name[512];
        DWORD length = 512;
        if (RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (RegDeleteValueW(key, name) != ERROR_SUCCESS) break;
    }
    RegCloseKey(key);
    return RegDeleteKeyW(HKEY_CURRENT_USER, kSettingsKeyPath) == ERROR_SUCCESS;
}

class SettingsKeyLock {
public:
    SettingsKeyLock() {
        mutex_ = CreateMutexW(nullptr, FALSE, L"Korvane.Tests.SettingsKey");
        if (mutex_) {
            const DWORD wait = WaitForSingleObject(mutex_, 90000);
            held_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
        }
        DeleteSettingsKey();
    }
    ~SettingsKeyLock() {
        DeleteSettingsKey();
        if (held_) ReleaseMutex(mutex_);
        if (mutex_) CloseHandle(mutex_);
    }
    SettingsKeyLock(const SettingsKeyLock&) = delete;
    SettingsKeyLock& operator=(const SettingsKeyLock&) = delete;
    bool Held() const { return held_; }

private:
    HANDLE mutex_ = nullptr;
    bool held_ = false;
};

} // namespace testing_support
