/*
 * Implements the copying, moving and clearing of the COM string and VARIANT handles, raising an
 * error when an allocation or a clear fails.
 */
#include "toolkit/Com.h"
#include <cwchar>

namespace tk {

BStr::BStr(const wchar_t* text) {
    if (!text) return;                       // absent text stays absent
    const size_t length = wcslen(text);
    // Checked before the cast, which would cut a larger length to 32 bits.
    if (length > 0x7FFFFFF0u) Raise(E_OUTOFMEMORY);
    s_ = SysAllocStringLen(text, static_cast<UINT>(length));
    if (!s_) Raise(E_OUTOFMEMORY);
}

BStr::BStr(const String& text) {
    if (text.Length() > 0x7FFFFFF0u) Raise(E_OUTOFMEMORY);
    s_ = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.Length()));
    if (!s_) Raise(E_OUTOFMEMORY);
}

BStr& BStr::operator=(BStr&& o) noexcept {
    if (this != &o) {
        Reset();
        s_ = o.s_;
        o.s_ = nullptr;
    }
    return *this;
}

void BStr::Reset() noexcept {
    if (s_) {
        BSTR old = s_;
        s_ = nullptr;
        SysFreeString(old);
    }
}

String BStr::ToString() const {
    if (!s_) return String();
    // Takes the stored length, so text after an embedded null is kept.
    return String(s_, SysStringLen(s_));
}

void Variant::Clear() {
    Check(VariantClear(&v_));
}

} // namespace tk
