#pragma once
// COM strings and out-parameters at the boundary of the members.
#include <windows.h>
#include <oleauto.h>
#include <string>

namespace vsscom {

// An [in] BSTR for the store, as a C string (null stays null). A BSTR with a
// NUL inside would reach the store cut short, naming another path or item,
// so it fails with E_INVALIDARG; `what` names the argument ("local path").
const wchar_t* InText(BSTR text, const wchar_t* what);
// The same as a string; null gives empty.
std::wstring TextOf(BSTR text, const wchar_t* what);
// For arguments whose empty value means the default: null or empty gives null.
const wchar_t* OptionalText(BSTR text, const wchar_t* what);
// Fills an [out] BSTR; throws std::bad_alloc when the string cannot be made.
void PutText(const std::wstring& text, BSTR* out);
void PutText(const wchar_t* text, size_t length, BSTR* out);

// Letter case ignored, as the store compares names.
bool SameName(const std::wstring& a, const std::wstring& b) noexcept;

// Fails the member with E_POINTER: a null out-parameter.
[[noreturn]] void FailNullOut();

// A null out-parameter fails the member; a present one is cleared first, so
// a failing member hands out nothing.
template <class T>
void RequireOut(T** out) {
    if (!out) FailNullOut();
    *out = nullptr;
}

} // namespace vsscom
