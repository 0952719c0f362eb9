#include "settings/SettingsStore.h"

#include <windows.h>
#include <cwchar>

#include "toolkit/String.h"

namespace {

// Process-wide: the key path under HKEY_CURRENT_USER, empty until Prepare succeeded.
constexpr size_t kKeyPathCapacity = 128;
wchar_t keyPath[kKeyPathCapacity] = L"";

// A value's data is read through this many characters; larger data counts as absent.
constexpr size_t kValueCapacity = 260;

// An open registry key, closed with the object.
class OpenKey {
public:
    OpenKey() noexcept = default;
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() {
        if (key_) RegCloseKey(key_);
    }
    HKEY Get() const noexcept { return key_; }
    HKEY* Put() noexcept { return &key_; }   // only while none is open
private:
    HKEY key_ = nullptr;
};

bool CreateKey(OpenKey& key) {
    DWORD disposition = 0;
    return RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, key.Put(), &disposition) == ERROR_SUCCESS;
}

void CopyText(wchar_t* buffer, size_t capacity, const wchar_t* text, size_t length) {
    if (length > capacity - 1) length = capacity - 1;
    wmemcpy(buffer, text, length);
    buffer[length] = L'\0';
}

} // namespace

void SettingsStore::Prepare() {
    keyPath[0] = L'\0';
    tk::String path;
    try {
        path = tk::String::Format(L"Software\\%s\\%s", L"Plenmark", L"Quarrow");
    } catch (...) {
        return;
    }
    if (path.IsEmpty() || path.Length() >= kKeyPathCapacity) return;
    CopyText(keyPath, kKeyPathCapacity, path.c_str(), path.Length());
    OpenKey key;
    if (!CreateKey(key)) keyPath[0] = L'\0';
}

bool SettingsStore::Read(const wchar_t* name, const wchar_t* defaultText, wchar_t* buffer, size_t capacity) {
    if (!buffer || capacity == 0) return false;
    wmemset(buffer, L'\0', capacity);
    if (defaultText) CopyText(buffer, capacity, defaultText, wcslen(defaultText));
    if (keyPath[0] == L'\0' || !name) return false;

    OpenKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, key.Put()) != ERROR_SUCCESS) return false;
    // The value's type is not examined: whatever it holds is taken as text.
    wchar_t data[kValueCapacity];
    DWORD size = sizeof(data);
    const LONG status = RegQueryValueExW(key.Get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    if (status != ERROR_SUCCESS) return false;   // missing, or larger than the local buffer

    const size_t characters = size / sizeof(wchar_t);
    size_t length = 0;
    while (length < characters && data[length] != L'\0') ++length;
    CopyText(buffer, capacity, data, length);
    return true;
}

void SettingsStore::Write(const wchar_t* name, const wchar_t* text) {
    if (keyPath[0] == L'\0' || !name) return;
    if (!text) text = L"";
    const size_t length = wcslen(text);
    if (length >= MAXDWORD / sizeof(wchar_t) - 1) return;
    OpenKey key;
    if (!CreateKey(key)) return;
    RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((length + 1) * sizeof(wchar_t)));
}

const wchar_t* SettingsStore::KeyPath() { return keyPath; }
