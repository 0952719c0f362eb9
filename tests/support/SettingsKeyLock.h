#pragma once
// Test programs run in parallel processes that share one registry. A test
// that reads or writes the program's settings key holds this lock for its
// whole length; the key is removed when the lock is taken and again when it
// is given back, so every such test starts and ends without the key.
#include <windows.h>

namespace testing_support {

constexpr wchar_t kSettingsKeyPath[] = L"Software\\Plenmark\\Quarrow";

inline void DeleteSettingsKey() {
    RegDeleteKeyW(HKEY_CURRENT_USER, kSettingsKeyPath);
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
