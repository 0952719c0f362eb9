// Which names an item or a user may have.
#include "server/store/Names.h"

#include <cwchar>

namespace store {

namespace {

// Unicode category Cf (format characters), as of Unicode 15.1.
struct Range {
    char32_t first, last;
};
const Range kFormatCharacters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool IsFormatCharacter(char32_t c)
{
    if (c < kFormatCharacters[0].first)
        return false;
    for (const Range& r : kFormatCharacters)
        if (c >= r.first && c <= r.last)
            return true;
    return false;
}

// The controls that change the direction of the text around them.
bool IsBidiControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool IsControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The character at `at` (a surrogate pair as one), and its length in units;
// an unpaired surrogate is given as itself.
char32_t CharAt(const std::wstring& s, size_t at, size_t& units)
{
    char32_t c = static_cast<char16_t>(s[at]);
    units = 1;
    if (c >= 0xD800 && c <= 0xDBFF && at + 1 < s.size()) {
        char32_t low = static_cast<char16_t>(s[at + 1]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            units = 2;
            return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return c;
}

bool IsSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

bool Invisible(char32_t c)
{
    return IsControl(c) || IsFormatCharacter(c) || IsSurrogate(c);
}

std::wstring CodePoint(char32_t c)
{
    wchar_t text[16];
    swprintf(text, 16, L"U+%04lX", static_cast<unsigned long>(c));
    return text;
}

// A device name Windows finds in any folder: CON, NUL, COM1, ... alone or
// before an extension, with spaces before the dot.
bool IsDeviceName(const std::wstring& name)
{
    size_t stem = name.find(L'.');
    if (stem == std::wstring::npos)
        stem = name.size();
    while (stem > 0 && name[stem - 1] == L' ')
        --stem;
    if (stem < 3 || stem > 7)
        return false;
    wchar_t upper[8] = {};
    for (size_t i = 0; i < stem; ++i) {
        wchar_t c = name[i];
        upper[i] = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
    }
    static const wchar_t* const devices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* d : devices)
        if (wcscmp(upper, d) == 0)
            return true;
    // COM1 to COM9 and LPT1 to LPT9, and with a superscript digit too.
    const wchar_t digit = upper[3];
    return stem == 4 && (wcsncmp(upper, L"COM", 3) == 0 || wcsncmp(upper, L"LPT", 3) == 0) &&
           ((digit >= L'1' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3);
}

} // namespace

std::wstring ShownName(const std::wstring& name)
{
    std::wstring shown;
    shown.reserve(name.size());
    for (size_t at = 0, units = 0; at < name.size(); at += units) {
        char32_t c = CharAt(name, at, units);
        if (Invisible(c))
            shown += L"[" + CodePoint(c) + L"]";
        else
            shown.append(name, at, units);
    }
    return shown;
}

std::wstring NameProblem(const std::wstring& name)
{
    if (name.empty())
        return L"The name is empty.";
    if (name.size() > 259)
        return L"The name " + ShownName(name.substr(0, 40)) + L"... is longer than 259 characters.";
    if (name == L"." || name == L"..")
        return L"The name " + name + L" is not allowed.";
    bool dotsAndSpaces = true;
    for (size_t at = 0, units = 0; at < name.size(); at += units) {
        char32_t c = CharAt(name, at, units);
        // Most names are letters, digits and a dot: nothing more to ask of those.
        const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
        if (plain) {
            dotsAndSpaces = false;
            continue;
        }
        if (IsControl(c))
            return L"The name " + ShownName(name) + L" contains a control character (" + CodePoint(c) + L").";
        if (c < 0x80 && wcschr(L"/\\:*?\"<>|", static_cast<wchar_t>(c)) != nullptr)
            return L"The name " + name + L" contains '" + std::wstring(1, static_cast<wchar_t>(c)) + L"'.";
        if (IsBidiControl(c))
            return L"The name " + ShownName(name) + L" contains " + CodePoint(c) +
                   L", a control that changes the direction of the text around it.";
        if (IsFormatCharacter(c))
            return L"The name " + ShownName(name) + L" contains " + CodePoint(c) + L", an invisible formatting character.";
        if (IsSurrogate(c))
            return L"The name " + ShownName(name) + L" contains " + CodePoint(c) + L", half of a character.";
        dotsAndSpaces = dotsAndSpaces && (c == L'.' || c == L' ');
    }
    if (dotsAndSpaces)
        return L"The name \"" + name + L"\" is made only of dots and spaces.";
    // Windows drops a file name's trailing dots and spaces: "a." and "a "
    // would be the local file "a".
    if (name.back() == L'.')
        return L"The name " + name + L" ends in a dot, which Windows drops from a file name.";
    if (name.back() == L' ')
        return L"The name \"" + name + L"\" ends in a space, which Windows drops from a file name.";
    // A working copy by the name of a device would be written to the device.
    if (IsDeviceName(name))
        return L"The name " + name + L" is reserved for a device.";
    return std::wstring();
}

} // namespace store
