// Which names an item or a user may have.
#include "server/store/Session.h"

#include <cwchar>
#include <cwctype>

namespace store {

std::wstring NameProblem(const std::wstring& name)
{
    if (name.empty())
        return L"The name is empty.";
    if (name.size() > 259)
        return L"The name " + name.substr(0, 40) + L"... is longer than 259 characters.";
    if (name == L"." || name == L"..")
        return L"The name " + name + L" is not allowed.";
    for (wchar_t c : name) {
        if (c < 0x20 || c == 0x7F)
            return L"The name " + name + L" contains a control character.";
        if (wcschr(L"/\\:*?\"<>|", c) != nullptr)
            return L"The name " + name + L" contains '" + std::wstring(1, c) + L"'.";
    }
    // A working copy by the name of a device would be written to the device.
    std::wstring stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ')
        stem.pop_back();
    for (wchar_t& c : stem)
        c = static_cast<wchar_t>(towupper(c));
    static const wchar_t* const devices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    bool device = false;
    for (const wchar_t* d : devices)
        device = device || stem == d;
    if (stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0) && stem[3] >= L'1' &&
        stem[3] <= L'9')
        device = true;
    if (device)
        return L"The name " + name + L" is reserved for a device.";
    return std::wstring();
}

} // namespace store
