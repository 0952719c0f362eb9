#include "Text.h"

#include <new>

#include "Failure.h"

namespace vsscom {

std::wstring TextOf(BSTR text) {
    return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

const wchar_t* OptionalText(BSTR text) noexcept {
    return text && *text ? text : nullptr;
}

void PutText(const std::wstring& text, BSTR* out) {
    BSTR made = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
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
