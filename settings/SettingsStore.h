#pragma once
// Per-user settings under HKCU\Software\Plenmark\Quarrow.
#include <cstddef>

class SettingsStore {
public:
    static void Prepare();
    // True when found; the buffer holds the stored text, else the default.
    static bool Read(const wchar_t* name, const wchar_t* defaultText, wchar_t* buffer, size_t capacity);
    static void Write(const wchar_t* name, const wchar_t* text);
    static const wchar_t* KeyPath();   // empty until Prepare succeeded
};
