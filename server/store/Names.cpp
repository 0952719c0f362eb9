// Which names an item or a user may have.
#include "server/store/Session.h"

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
    return std::wstring();
}

} // namespace store
