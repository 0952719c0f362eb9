#pragma once
// Owning handles for COM references, COM strings and VARIANTs.
#include <windows.h>
#include <oleauto.h>
#include <utility>
#include "toolkit/Error.h"
#include "toolkit/String.h"

namespace tk {

// Counted reference: releases exactly once. operator-> raises E_POINTER on a
// missing reference instead of calling through null.
template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    explicit ComPtr(T* p, bool addRef = true) noexcept : p_(p) { if (p_ && addRef) p_->AddRef(); }
    ComPtr(const ComPtr& o) noexcept : p_(o.p_) { if (p_) p_->AddRef(); }
    ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ~ComPtr() { Reset(); }
    ComPtr& operator=(const ComPtr& o) noexcept {
        if (o.p_) o.p_->AddRef();      // take the new reference before dropping the old
        T* old = p_; p_ = o.p_;
        if (old) old->Release();
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept { if (this != &o) { Reset(); p_ = o.p_; o.p_ = nullptr; } return *this; }
    ComPtr& operator=(std::nullptr_t) noexcept { Reset(); return *this; }

    // Takes ownership of a reference the caller already holds.
    static ComPtr Adopt(T* p) noexcept { return ComPtr(p, false); }

    void Reset() noexcept { if (p_) { T* old = p_; p_ = nullptr; old->Release(); } }
    T* Get() const noexcept { return p_; }
    T* operator->() const { if (!p_) Raise(E_POINTER); return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // For out-parameters: releases the present reference first.
    T** Put() noexcept { Reset(); return &p_; }
    T* Detach() noexcept { T* p = p_; p_ = nullptr; return p; }

    template <class U>
    ComPtr<U> As(REFIID iid) const {          // QueryInterface; none on failure
        ComPtr<U> result;
        if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(result.Put()));
        return result;
    }
private:
    T* p_ = nullptr;
};

// Owning COM string. A BStr made from null text stays null (an absent text);
// one made from empty text is an empty, non-null BSTR. Allocation failure
// raises E_OUTOFMEMORY.
class BStr {
public:
    BStr() noexcept = default;
    explicit BStr(const wchar_t* text);
    explicit BStr(const String& text);
    BStr(const BStr&) = delete;
    BStr& operator=(const BStr&) = delete;
    BStr(BStr&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    BStr& operator=(BStr&& o) noexcept;
    ~BStr() { Reset(); }
    static BStr Adopt(BSTR s) noexcept { BStr b; b.s_ = s; return b; }
    void Reset() noexcept;
    BSTR Get() const noexcept { return s_; }
    BSTR* Put() noexcept { Reset(); return &s_; }   // for [out] and [in, out]
    bool IsNull() const noexcept { return s_ == nullptr; }
    String ToString() const;                          // null gives empty
private:
    BSTR s_ = nullptr;
};

// Owning VARIANT; cleared on destruction.
class Variant {
public:
    Variant() noexcept { VariantInit(&v_); }
    explicit Variant(long value) noexcept { VariantInit(&v_); v_.vt = VT_I4; v_.lVal = value; }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&v_); }
    void Clear();                                     // raises on failure
    VARIANT* Put() { Clear(); return &v_; }
    VARIANT& Get() noexcept { return v_; }
    const VARIANT& Get() const noexcept { return v_; }
private:
    VARIANT v_;
};

} // namespace tk
