/*
 * Checks reference counting and ownership in the tk wrappers for COM pointers, BSTRs and VARIANTs,
 * and the point at which a status becomes an exception. Counted lives on the stack and records its
 * AddRef and Release calls, so a test can still read the balance after the wrappers are gone. The
 * inner blocks in the pointer tests end the wrappers' lifetimes before the final counts are read.
 */
#include "toolkit/Com.h"
#include "toolkit/Error.h"
#include <gtest/gtest.h>

namespace {

// A COM object that counts its references and never frees itself.
class Counted : public IUnknown {
public:
    // A null `out` gives a plain E_POINTER status, which the arrow test relies on to tell a
    // returned status from a raised error.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown)) { *out = this; AddRef(); return S_OK; }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { ++addRefs; return static_cast<ULONG>(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { ++releases; return static_cast<ULONG>(--refs); }
    // Starts at 1 for the creator's reference, which Adopt takes over without an AddRef. Zero
    // frees nothing, so the count stays readable.
    long refs = 1;
    long addRefs = 0;
    long releases = 0;
};

// Gives S_OK when nothing is raised. The parameter is a plain function pointer, so only lambdas
// without captures fit.
HRESULT StatusOf(void (*f)()) {
    try { f(); } catch (const tk::ComError& e) { return e.Status(); }
    return S_OK;
}

} // namespace

TEST(ComPtr, AdoptReleasesExactlyOnce) {
    Counted obj;
    {
        auto p = tk::ComPtr<Counted>::Adopt(&obj);
        EXPECT_EQ(1, obj.refs);
        EXPECT_EQ(0, obj.addRefs);
    }
    EXPECT_EQ(0, obj.refs);
    EXPECT_EQ(1, obj.releases);
}

TEST(ComPtr, CopiesMovesAndAssignmentsBalance) {
    Counted obj;
    {
        tk::ComPtr<Counted> a(&obj);                 // AddRef
        tk::ComPtr<Counted> b = a;                   // AddRef
        // The cast does what std::move does. The count stays at 3: the object's own, a's, and the
        // one that passed from b to c.
        tk::ComPtr<Counted> c = static_cast<tk::ComPtr<Counted>&&>(b);   // no change
        EXPECT_FALSE(b);
        EXPECT_EQ(3, obj.refs);
        a = a;                                       // self-assignment keeps one reference
        EXPECT_EQ(3, obj.refs);
        c = nullptr;
        EXPECT_EQ(2, obj.refs);
        tk::ComPtr<Counted> d;
        d = a;
        EXPECT_EQ(3, obj.refs);
        // The reference d took from a copy is released and a's moves in, so the count falls from 3
        // to 2.
        d = static_cast<tk::ComPtr<Counted>&&>(a);   // d's old reference goes
        EXPECT_EQ(2, obj.refs);
    }
    EXPECT_EQ(1, obj.refs);                          // only the object's own
    // The starting reference plus those added must equal those released plus those left. Without
    // any extra pair from the self-assignment that is 3 + 1 = 3 + 1.
    EXPECT_EQ(obj.addRefs + 1, obj.releases + obj.refs);
}

TEST(ComPtr, PutReleasesThePresentReferenceAndDetachHandsItOver) {
    Counted first, second;
    tk::ComPtr<Counted> p = tk::ComPtr<Counted>::Adopt(&first);
    // Put must give up the held reference before handing out the slot; otherwise the write through
    // it would lose `first` without a Release.
    Counted** slot = p.Put();
    EXPECT_EQ(0, first.refs);
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(nullptr, *slot);
    *slot = &second;                                  // as an [out] parameter would
    EXPECT_EQ(&second, p.Get());
    Counted* raw = p.Detach();
    EXPECT_EQ(&second, raw);
    EXPECT_FALSE(p);
    // Detach passes the reference on without releasing it, so the count is still the initial 1
    // after p is empty.
    EXPECT_EQ(1, second.refs);
    EXPECT_EQ(0, second.releases);
}

TEST(ComPtr, ArrowOnMissingReferenceRaisesEPointer) {
    EXPECT_EQ(E_POINTER, StatusOf([] {
        tk::ComPtr<Counted> none;
        none->AddRef();
    }));
    Counted obj;
    tk::ComPtr<Counted> p(&obj);
    EXPECT_NO_THROW(p->QueryInterface(IID_IUnknown, nullptr));
}

TEST(ComPtr, AsQueriesAndGivesNoneOnFailure) {
    Counted obj;
    tk::ComPtr<Counted> p = tk::ComPtr<Counted>::Adopt(&obj);
    {
        tk::ComPtr<IUnknown> u = p.As<IUnknown>(IID_IUnknown);
        EXPECT_TRUE(u);
        EXPECT_EQ(2, obj.refs);
        // Counted answers only to IUnknown, so this query fails with E_NOINTERFACE and As gives an
        // empty pointer instead of raising.
        tk::ComPtr<IDispatch> d = p.As<IDispatch>(IID_IDispatch);
        EXPECT_FALSE(d);
    }
    EXPECT_EQ(1, obj.refs);
    EXPECT_FALSE(tk::ComPtr<Counted>().As<IUnknown>(IID_IUnknown));
}

TEST(Check, RaisesOnlyOnNegativeStatus) {
    EXPECT_EQ(S_OK, tk::Check(S_OK));
    EXPECT_EQ(S_FALSE, tk::Check(S_FALSE));
    // The largest positive HRESULT still counts as success; 0x80000000 in the list below is the
    // other side of the boundary, the lowest negative value.
    EXPECT_EQ(0x7FFFFFFF, tk::Check(0x7FFFFFFF));
    const HRESULT failures[] = {E_FAIL, E_POINTER, CO_E_CLASSSTRING, static_cast<HRESULT>(0x80000000)};
    for (HRESULT hr : failures) {
        try {
            tk::Check(hr);
            ADD_FAILURE() << "no error raised for " << std::hex << hr;
        } catch (const tk::ComError& e) {
            EXPECT_EQ(hr, e.Status());
        }
    }
}

TEST(BStr, NullStaysNullEmptyIsNotNull) {
    tk::BStr none(static_cast<const wchar_t*>(nullptr));
    EXPECT_TRUE(none.IsNull());
    EXPECT_TRUE(none.ToString().IsEmpty());

    tk::BStr empty(L"");
    ASSERT_FALSE(empty.IsNull());
    EXPECT_EQ(0u, SysStringLen(empty.Get()));

    // The extra parentheses keep this from being parsed as a function declaration.
    tk::BStr fromString((tk::String()));
    ASSERT_FALSE(fromString.IsNull());
    EXPECT_EQ(0u, SysStringLen(fromString.Get()));

    // The explicit length keeps the embedded NUL; measured up to its terminator the text would be
    // 1 character long, not 3.
    const tk::String withNul(L"a\0b", 3);
    tk::BStr whole(withNul);
    EXPECT_EQ(3u, SysStringLen(whole.Get()));
    EXPECT_TRUE(whole.ToString() == withNul);

    tk::BStr text(L"comment");
    EXPECT_TRUE(text.ToString() == L"comment");
}

TEST(BStr, AdoptPutAndMove) {
    tk::BStr a = tk::BStr::Adopt(SysAllocString(L"first"));
    // Put empties the wrapper before the slot is filled, so "first" has no owner left when
    // "second" is written.
    BSTR* slot = a.Put();
    EXPECT_TRUE(a.IsNull());
    *slot = SysAllocString(L"second");
    EXPECT_TRUE(a.ToString() == L"second");
    tk::BStr b(static_cast<tk::BStr&&>(a));
    EXPECT_TRUE(a.IsNull());
    EXPECT_TRUE(b.ToString() == L"second");
    a = static_cast<tk::BStr&&>(b);
    EXPECT_TRUE(a.ToString() == L"second");
    a.Reset();
    EXPECT_TRUE(a.IsNull());
}

TEST(Variant, HoldsClearsAndRaisesClearFailures) {
    tk::Variant number(42L);
    EXPECT_EQ(VT_I4, number.Get().vt);
    EXPECT_EQ(42, number.Get().lVal);

    tk::Variant text;
    VARIANT* out = text.Put();
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocString(L"value");
    out = text.Put();                                 // frees the string
    EXPECT_EQ(VT_EMPTY, out->vt);

    tk::Variant bad;
    // VariantClear rejects an unknown type, which provokes the failure that Clear has to raise.
    bad.Get().vt = 0x7FFF;                            // no such type
    HRESULT status = S_OK;
    try { bad.Clear(); } catch (const tk::ComError& e) { status = e.Status(); }
    EXPECT_EQ(DISP_E_BADVARTYPE, status);
    // Put back to a valid type, so that the wrapper does not end its life holding the bad one.
    bad.Get().vt = VT_EMPTY;
}
