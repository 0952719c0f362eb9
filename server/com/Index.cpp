/*
 * Turns the index argument of a collection call into something the caller can look up. ReadIndex
 * unwraps references, takes a plain long at once, and otherwise classifies the value as text or
 * number, with LocalVariant freeing the temporary copies on each way out, exceptions included.
 * Position then checks a number against the collection's size and makes it 0-based. Failures leave
 * as exceptions raised through Fail, so callers have to run inside Guarded or catch them
 * themselves.
 */
#include "Index.h"

#include "Failure.h"

namespace vsscom {

namespace {

// Owning VARIANT for the conversions below.
class LocalVariant {
public:
    LocalVariant() noexcept { VariantInit(&v_); }
    ~LocalVariant() { VariantClear(&v_); }
    LocalVariant(const LocalVariant&) = delete;
    LocalVariant& operator=(const LocalVariant&) = delete;
    VARIANT* Put() noexcept { return &v_; }
    VARIANT* Ptr() noexcept { return &v_; }
private:
    VARIANT v_;
};

[[noreturn]] void FailType(const std::wstring& what) {
    Fail(DISP_E_TYPEMISMATCH, L"The index for " + what + L" must be a number counted from 1 or a name.");
}

} // namespace

IndexValue ReadIndex(const VARIANT& index, const std::wstring& what) {
    const VARIANT* source = &index;
    // Scripts pass variables by reference, possibly wrapped more than once.
    for (int depth = 0; V_VT(source) == (VT_BYREF | VT_VARIANT); ++depth) {
        // Nine nested references are followed and a tenth fails, which also stops a variant that
        // refers to itself from looping forever.
        if (depth > 8 || !V_VARIANTREF(source)) FailType(what);
        source = V_VARIANTREF(source);
    }
    // The common case, a plain long, needs no conversion.
    if (V_VT(source) == VT_I4) {
        IndexValue result;
        result.number = V_I4(source);
        return result;
    }
    LocalVariant plain;
    // Resolves a typed reference such as VT_BYREF | VT_I2 to its value, so the switch below needs
    // only plain types.
    if (FAILED(VariantCopyInd(plain.Put(), const_cast<VARIANT*>(source)))) FailType(what);

    IndexValue result;
    VARTYPE type = V_VT(plain.Ptr());
    if (type == VT_BSTR) {
        BSTR text = V_BSTR(plain.Ptr());
        result.isText = true;
        result.text = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
        LocalVariant number;
        // Text that reads as a number keeps both forms: "12" gives isText, textIsNumber and number
        // 12, and the caller decides which one to try first.
        if (SUCCEEDED(VariantChangeType(number.Put(), plain.Ptr(), 0, VT_I4))) {
            result.textIsNumber = true;
            result.number = V_I4(number.Ptr());
        }
        return result;
    }
    switch (type) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT:
    case VT_R4: case VT_R8: case VT_DECIMAL: case VT_CY: {
        LocalVariant number;
        HRESULT hr = VariantChangeType(number.Put(), plain.Ptr(), 0, VT_I4);
        // A number too big for a long, such as 3000000000, is a bad index and not a wrong type.
        if (hr == DISP_E_OVERFLOW)
            Fail(DISP_E_BADINDEX, L"The index for " + what + L" is out of range.");
        if (FAILED(hr)) FailType(what);
        result.number = V_I4(number.Ptr());
        return result;
    }
    default:
        FailType(what);
    }
}

size_t Position(long number, size_t count, const std::wstring& what) {
    // The test for less than 1 comes first, so the unsigned cast never sees a negative number.
    // With count 3, number 3 gives position 2, while 0 and 4 fail.
    if (number < 1 || static_cast<unsigned long>(number) > count) {
        Fail(DISP_E_BADINDEX, L"Index " + std::to_wstring(number) + L" is out of range for " + what +
                                  (count == 0 ? std::wstring(L": there are none.")
                                              : L": there are " + std::to_wstring(count) + L"."));
    }
    return static_cast<size_t>(number - 1);
}

} // namespace vsscom
