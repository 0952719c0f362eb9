/*
 * Moves strings across the COM boundary in both directions. InText does the check on incoming
 * text; TextOf and OptionalText call it and differ in what null or empty becomes. PutText makes
 * outgoing BSTRs, which the caller then owns.
 */
#include "Text.h"

#include <cwchar>
#include <new>

#include "Failure.h"

namespace vsscom {

const wchar_t* InText(BSTR text, const wchar_t* what) {
    // wcslen stops at the first NUL while SysStringLen counts the whole BSTR: four characters with
    // a NUL third give 2 against 4.
    if (text && wcslen(text) != SysStringLen(text))
        Fail(E_INVALIDARG, std::wstring(L"The ") + what + L" contains a NUL character.");
    return text;
}

std::wstring TextOf(BSTR text, const wchar_t* what) {
    const wchar_t* checked = InText(text, what);
    return checked ? std::wstring(checked) : std::wstring();
}

const wchar_t* OptionalText(BSTR text, const wchar_t* what) {
    const wchar_t* checked = InText(text, what);
    return checked && *checked ? checked : nullptr;
}

void PutText(const std::wstring& text, BSTR* out) {
    PutText(text.data(), text.size(), out);
}

void PutText(const wchar_t* text, size_t length, BSTR* out) {
    BSTR made = SysAllocStringLen(text, static_cast<UINT>(length));
    if (!made) throw std::bad_alloc();
    *out = made;
}

bool SameName(const std::wstring& a, const std::wstring& b) noexcept {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

void FailNullOut() {
    Fail(E_POINTER, L"A null pointer was passed where the SourceSafe server must return a value.");
}

} // namespace vsscom
