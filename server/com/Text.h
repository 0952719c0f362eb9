#pragma once
// COM strings and out-parameters at the boundary of the members.
#include <windows.h>
#include <oleauto.h>
#include <string>

namespace vsscom {

// The text of an [in] BSTR; null gives empty.
std::wstring TextOf(BSTR text);
// An [in] BSTR for a store call that tells absent from given: null or empty
// gives null (the store's default), else the text.
const wchar_t* OptionalText(BSTR text) noexcept;
// Fills an [out] BSTR; throws std::bad_alloc when the string cannot be made.
void PutText(const std::wstring& text, BSTR* out);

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
