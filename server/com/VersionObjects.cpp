// IVSSVersions, its IEnumVARIANT and IVSSVersion: an item's history as it
// stood when the collection was asked for, newest first.
#include <memory>
#include <new>

#include "ComObject.h"
#include "Failure.h"
#include "Objects.h"
#include "Text.h"

namespace vsscom {
namespace {

using History = std::shared_ptr<const std::vector<store::VersionInfo>>;

// Holds the shared history and an index instead of a copy of its record, so it stays usable after
// the collection and the enumerator are released.
class VersionObject final : public ComObject<IVSSVersion> {
public:
    VersionObject(History history, size_t position)
        : ComObject(IID_IVSSVersion), history_(std::move(history)), position_(position) {}

    STDMETHODIMP get_VersionNumber(long* number) override {
        return Guarded(IID_IVSSVersion, [&] {
            if (!number) FailNullOut();
            *number = Record().number;
            return S_OK;
        });
    }
    STDMETHODIMP get_Username(BSTR* username) override { return Text(&store::VersionInfo::user, username); }
    STDMETHODIMP get_Date(DATE* date) override {
        return Guarded(IID_IVSSVersion, [&] {
            if (!date) FailNullOut();
            *date = Record().date;
            return S_OK;
        });
    }
    STDMETHODIMP get_Action(BSTR* action) override { return Text(&store::VersionInfo::action, action); }
    STDMETHODIMP get_Label(BSTR* label) override { return Text(&store::VersionInfo::label, label); }
    STDMETHODIMP get_Comment(BSTR* comment) override { return Text(&store::VersionInfo::comment, comment); }

private:
    // The index is not checked here: VersionEnumerator makes a VersionObject only while next_ is
    // below the size, and the shared vector is const, so the position stays in range.
    const store::VersionInfo& Record() const { return (*history_)[position_]; }

    // The string getters share this body; the pointer to member picks the field to copy out.
    HRESULT Text(std::wstring store::VersionInfo::*field, BSTR* out) {
        return Guarded(IID_IVSSVersion, [&] {
            RequireOut(out);
            PutText(Record().*field, out);
            return S_OK;
        });
    }

    History history_;   // shared with the collection; one record is ours
    size_t position_;
};

// Not a dispatch interface: answers IUnknown and IEnumVARIANT.
class VersionEnumerator final : public UnknownObject<IEnumVARIANT> {
public:
    VersionEnumerator(History history, size_t next)
        : UnknownObject(IID_IEnumVARIANT), history_(std::move(history)), next_(next) {}

    // Hands out versions from next_ on until count or the history runs out. With 5 versions, next_
    // at 3 and count 4, it fills two elements, sets *fetched to 2 and returns S_FALSE.
    STDMETHODIMP Next(ULONG count, VARIANT* elements, ULONG* fetched) override {
        return Guarded(IID_IEnumVARIANT, [&]() -> HRESULT {
            if (fetched) *fetched = 0;
            if (count == 0) return S_OK;
            if (!elements) FailNullOut();
            // With a count of 1 the status alone tells whether the element was filled; with more,
            // S_FALSE would not say how many were.
            if (!fetched && count != 1)
                Fail(E_POINTER, L"Fetching more than one version at a time needs a count of fetched elements.");
            ULONG done = 0;
            for (; done < count && next_ < history_->size(); ++done) {
                // The caller's elements may be uninitialised, so they are set to empty without
                // releasing whatever they seem to hold.
                VariantInit(&elements[done]);
                IVSSVersion* version = new (std::nothrow) VersionObject(history_, next_);
                if (!version) {
                    // Releases the versions already stored, so a failed call leaves none for the
                    // caller to free; *fetched is still 0.
                    for (ULONG i = 0; i < done; ++i) VariantClear(&elements[i]);
                    throw std::bad_alloc();
                }
                V_VT(&elements[done]) = VT_DISPATCH;
                V_DISPATCH(&elements[done]) = version;
                ++next_;
            }
            if (fetched) *fetched = done;
            return done == count ? S_OK : S_FALSE;
        });
    }
    // Comparing with what is left, before adding, keeps next_ from passing the end. With 5
    // versions and next_ at 3, Skip(2) ends at 5 with S_OK, and Skip(3) ends at 5 with S_FALSE.
    STDMETHODIMP Skip(ULONG count) override {
        size_t left = history_->size() - next_;
        if (count > left) {
            next_ = history_->size();
            return S_FALSE;
        }
        next_ += count;
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        next_ = 0;
        return S_OK;
    }
    // The copy starts at the same position and then moves on its own; only the const history is
    // shared. This runs outside Guarded, so it uses a new that does not throw and returns the
    // statuses itself.
    STDMETHODIMP Clone(IEnumVARIANT** copy) override {
        if (!copy) return E_POINTER;
        *copy = new (std::nothrow) VersionEnumerator(history_, next_);
        return *copy ? S_OK : E_OUTOFMEMORY;
    }

private:
    History history_;
    size_t next_;
};

// Owns the list moved into one shared const vector, which its enumerators and their versions read
// without copying.
class VersionsObject final : public ComObject<IVSSVersions> {
public:
    explicit VersionsObject(std::vector<store::VersionInfo> history)
        : ComObject(IID_IVSSVersions), history_(std::make_shared<const std::vector<store::VersionInfo>>(std::move(history))) {}

    STDMETHODIMP _NewEnum(IUnknown** enumerator) override {
        return Guarded(IID_IVSSVersions, [&] {
            RequireOut(enumerator);
            *enumerator = new VersionEnumerator(history_, 0);
            return S_OK;
        });
    }

    // _NewEnum is a method in the interface, while script engines ask for
    // DISPID_NEWENUM as a property too (For Each), which the type library's
    // Invoke would refuse; so it is answered here for either kind.
    STDMETHODIMP Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override {
        // Either flag is enough, also when a caller sets both; every other member goes on to the
        // base class.
        if (member != DISPID_NEWENUM || !(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
            return ComObject::Invoke(member, riid, lcid, flags, params, result, exception, argError);
        if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        if (params && params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
        IUnknown* enumerator = nullptr;
        HRESULT hr = _NewEnum(&enumerator);
        if (FAILED(hr)) return hr;
        // The reference from _NewEnum passes to the result VARIANT. A caller that wants no result
        // takes no reference, so it must be released here or the enumerator would leak.
        if (result) {
            VariantInit(result);
            V_VT(result) = VT_UNKNOWN;
            V_UNKNOWN(result) = enumerator;
        } else {
            enumerator->Release();
        }
        return S_OK;
    }

private:
    History history_;
};

} // namespace

IVSSVersions* NewVersions(std::vector<store::VersionInfo> versions) {
    return new VersionsObject(std::move(versions));
}

} // namespace vsscom
