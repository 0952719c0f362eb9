// IVSSItem: a project or a file, now or as of one of its versions. Its
// identity (spec, name, type) never changes and comes with it; everything
// else is read from the store afresh at each call.
#include <new>

#include "ComObject.h"
#include "Failure.h"
#include "Index.h"
#include "Objects.h"
#include "Text.h"

namespace vsscom {
namespace {

// An object is either current (version_ 0) or bound to one version. Reads of the name, spec and
// type use the fields alone; the rest goes through the session by id_. Members that change
// something call RequireCurrent before the session, so a bound object fails without having changed
// anything.
class ItemObject final : public ComObject<IVSSItem> {
public:
    ItemObject(const SharedSession& session, store::ItemId id, store::ItemType type, std::wstring spec,
               const std::wstring& name, long version)
        : ComObject(IID_IVSSItem), session_(session), id_(id), version_(version), spec_(std::move(spec)),
          nameAt_(NameAt(spec_, name)), ownName_(nameAt_ == kOwnName ? name : std::wstring()), type_(type) {}

    STDMETHODIMP get_Spec(BSTR* spec) override {
        return Guarded(IID_IVSSItem, [&] {
            RequireOut(spec);
            PutText(spec_, spec);
            return S_OK;
        });
    }

    STDMETHODIMP get_Name(BSTR* name) override {
        return Guarded(IID_IVSSItem, [&] {
            RequireOut(name);
            // When the name is the tail of the spec it is copied out from there, from nameAt_ to
            // the end; ownName_ is filled only in the other case.
            if (nameAt_ == kOwnName) PutText(ownName_, name);
            else PutText(spec_.data() + nameAt_, spec_.size() - nameAt_, name);
            return S_OK;
        });
    }

    STDMETHODIMP get_Type(long* type) override {
        return Guarded(IID_IVSSItem, [&] {
            if (!type) FailNullOut();
            *type = static_cast<long>(type_);
            return S_OK;
        });
    }

    STDMETHODIMP get_LocalSpec(BSTR* local) override {
        return Guarded(IID_IVSSItem, [&] {
            RequireOut(local);
            PutText(session_->LocalSpec(id_), local);
            return S_OK;
        });
    }

    STDMETHODIMP get_Parent(IVSSItem** parent) override {
        return Guarded(IID_IVSSItem, [&] {
            RequireOut(parent);
            // The lookup goes by id alone, so the bound version plays no part, and the parent is
            // handed out as a current item (version 0).
            store::ItemInfo info = session_->Item(id_);
            if (info.parent == 0) Fail(VSS_E_NOT_FOUND, info.spec + L" is the top project and has no parent.");
            *parent = NewItem(session_, session_->Item(info.parent), 0);
            return S_OK;
        });
    }

    STDMETHODIMP get_VersionNumber(long* number) override {
        return Guarded(IID_IVSSItem, [&] {
            // A bound item answers with its own number without asking the session.
            if (!number) FailNullOut();
            *number = version_ != 0 ? version_ : session_->Item(id_).versionNumber;
            return S_OK;
        });
    }

    STDMETHODIMP get_IsCheckedOut(long* state) override {
        return Guarded(IID_IVSSItem, [&] {
            // The state belongs to the item and not to a version, so a bound object gives the same
            // answer as a current one.
            if (!state) FailNullOut();
            *state = static_cast<long>(session_->CheckoutStateOf(id_));
            return S_OK;
        });
    }

    STDMETHODIMP get_Checkouts(IVSSCheckouts** checkouts) override {
        return Guarded(IID_IVSSItem, [&] {
            RequireOut(checkouts);
            store::ItemInfo info = session_->Item(id_);
            *checkouts = NewCheckouts(info.spec, std::move(info.checkouts));
            return S_OK;
        });
    }

    STDMETHODIMP get_Items(VARIANT_BOOL, IVSSItems** items) override {
        // Nothing is ever deleted, so the include-deleted flag changes nothing.
        return Guarded(IID_IVSSItem, [&] {
            RequireOut(items);
            *items = NewItems(session_, session_->ListChildren(id_));
            return S_OK;
        });
    }

    STDMETHODIMP get_Versions(long flags, IVSSVersions** versions) override {
        return Guarded(IID_IVSSItem, [&] {
            RequireOut(versions);
            std::vector<store::VersionInfo> history = session_->Versions(id_, flags);
            // The caller's flags choose the records first; a bound item then loses those newer
            // than its own version.
            if (version_ != 0) DropNewerThanBound(history);
            *versions = NewVersions(std::move(history));
            return S_OK;
        });
    }

    STDMETHODIMP get_Version(VARIANT version, IVSSItem** item) override {
        return Guarded(IID_IVSSItem, [&] {
            RequireOut(item);
            // The result is bound to the number even when that is the newest version, so changes
            // through it are refused. For those the caller needs an object with version 0.
            long number = VersionFor(version);
            *item = NewItem(session_, session_->ItemAtVersion(id_, number), number);
            return S_OK;
        });
    }

    STDMETHODIMP Checkout(BSTR comment, BSTR local, long flags) override {
        return Guarded(IID_IVSSItem, [&] {
            RequireCurrent(L"checked out");
            session_->Checkout(id_, InText(comment, L"comment"), InText(local, L"local path"), flags);
            return S_OK;
        });
    }

    STDMETHODIMP UndoCheckout(BSTR local, long flags) override {
        return Guarded(IID_IVSSItem, [&] {
            RequireCurrent(L"checked out or back");
            session_->UndoCheckout(id_, InText(local, L"local path"), flags);
            return S_OK;
        });
    }

    STDMETHODIMP Checkin(BSTR comment, BSTR local, long flags) override {
        return Guarded(IID_IVSSItem, [&] {
            RequireCurrent(L"checked in");
            session_->Checkin(id_, InText(comment, L"comment"), InText(local, L"local path"), flags);
            return S_OK;
        });
    }

    STDMETHODIMP Get(BSTR* local, long flags) override {
        return Guarded(IID_IVSSItem, [&] {
            // The path is [in, out]: *local may hold a string on entry, so it must be read before
            // it is replaced and must not be cleared up front like a pure out parameter.
            if (!local) FailNullOut();
            const wchar_t* target = InText(*local, L"local path");
            std::wstring written = session_->Get(id_, version_, target, flags);
            // The caller's string is freed only after PutText has stored the new one. Freed
            // earlier, it would leave the caller with a dangling pointer if PutText threw.
            BSTR old = *local;
            PutText(written, local);
            SysFreeString(old);
            return S_OK;
        });
    }

    // A script passes its variable to Get's [in, out] local path as a VARIANT
    // by reference, which the type library's Invoke refuses ("Type
    // mismatch"); that case is served here and the variable receives the
    // path written. Every other call goes through the type library.
    STDMETHODIMP Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override {
        // Dispatch arguments arrive in reverse order: with two of them, rgvarg[1] is the local
        // path and rgvarg[0] the flags. The shortcut takes only a method call with exactly two
        // unnamed arguments and the path as a reference to a VARIANT; a call that differs in any
        // of this goes to the base class.
        const DISPID kGet = 15;
        if (member != kGet || !(flags & DISPATCH_METHOD) || !params || params->cArgs != 2 || params->cNamedArgs != 0 ||
            V_VT(&params->rgvarg[1]) != (VT_BYREF | VT_VARIANT) || !IsEqualIID(riid, IID_NULL))
            return ComObject::Invoke(member, riid, lcid, flags, params, result, exception, argError);
        VARIANT* variable = V_VARIANTREF(&params->rgvarg[1]);
        VARIANT flagValue, text;
        VariantInit(&flagValue);
        VariantInit(&text);
        // argError is an index into the reversed rgvarg, so 0 blames the flags here and 1 blames
        // the path below.
        if (FAILED(VariantChangeType(&flagValue, &params->rgvarg[0], 0, VT_I4))) {
            if (argError) *argError = 0;
            return DISP_E_TYPEMISMATCH;
        }
        // An unset variable (VT_EMPTY) converts to an empty string and is accepted. One that is
        // itself a reference is refused, since the write-back below stores straight into this
        // VARIANT.
        if (!variable || (V_VT(variable) & VT_BYREF) || FAILED(VariantChangeType(&text, variable, 0, VT_BSTR))) {
            if (argError) *argError = 1;
            return DISP_E_TYPEMISMATCH;
        }
        BSTR local = V_BSTR(&text);   // ours now
        // On success Get has freed the string it was given and put a new one in local; on failure
        // local must still be freed here. text is never cleared, because it holds the same pointer
        // and a VariantClear would free the string twice.
        HRESULT hr = Get(&local, V_I4(&flagValue));
        if (FAILED(hr)) {
            SysFreeString(local);
            // Get ran inside Guarded, so its status comes with a pending error object from which
            // the EXCEPINFO is filled.
            return DispatchFailure(hr, exception);
        }
        // The script's variable is touched only after success, so a failed call leaves its old
        // value in place. Clearing it first releases that value; the variable then owns local,
        // which must not be freed here.
        VariantClear(variable);
        V_VT(variable) = VT_BSTR;
        V_BSTR(variable) = local;
        if (result) VariantInit(result);
        return S_OK;
    }

    STDMETHODIMP Label(BSTR label, BSTR comment) override {
        return Guarded(IID_IVSSItem, [&] {
            RequireCurrent(L"labelled");
            session_->Label(id_, InText(label, L"label"), InText(comment, L"comment"));
            return S_OK;
        });
    }

    STDMETHODIMP Add(BSTR local, BSTR comment, long flags, IVSSItem** item) override {
        return Guarded(IID_IVSSItem, [&] {
            RequireOut(item);
            RequireCurrent(L"added to");
            // This item is the project that receives the file; the new file's object starts out
            // current.
            store::ItemInfo added = session_->Add(id_, InText(local, L"local path"), InText(comment, L"comment"), flags);
            *item = NewItem(session_, added, 0);
            return S_OK;
        });
    }

    STDMETHODIMP NewSubproject(BSTR name, BSTR comment, IVSSItem** item) override {
        return Guarded(IID_IVSSItem, [&] {
            RequireOut(item);
            RequireCurrent(L"given a sub-project");
            store::ItemInfo created = session_->NewSubproject(id_, InText(name, L"name"), InText(comment, L"comment"));
            *item = NewItem(session_, created, 0);
            return S_OK;
        });
    }

private:
    // Changes go to the current version; an item bound to an old one only reads.
    void RequireCurrent(const wchar_t* verb) {
        // The verb has to read on from "cannot be": "checked in" on version 3 gives "Version 3 of
        // $/Web/a.txt is an old version and cannot be checked in."
        if (version_ == 0) return;
        Fail(VSS_E_OLD_VERSION, L"Version " + std::to_wstring(version_) + L" of " + spec_ +
                                    L" is an old version and cannot be " + verb + L".");
    }

    // A number, or a label given as text.
    long VersionFor(const VARIANT& version) {
        // Text is tried as a label before it is tried as a number. "12" finds a version labelled
        // 12 if there is one and means version 12 otherwise, whereas the number 12 skips the
        // labels.
        IndexValue index = ReadIndex(version, L"the versions of " + spec_);
        if (index.isText) {
            if (index.text.empty()) Fail(VSS_E_NOT_FOUND, L"An empty label names no version of " + spec_ + L".");
            // The first record with a matching label wins, so the order of the history decides
            // between versions that share one.
            for (const store::VersionInfo& record : session_->Versions(id_, store::flags::HistIgnoreFiles)) {
                if (!record.label.empty() && SameName(record.label, index.text)) return record.number;
            }
            if (!index.textIsNumber)
                Fail(VSS_E_NOT_FOUND, L"No version of " + spec_ + L" is labelled " + index.text + L".");
        }
        // Reached by real numbers and by numeric text that matched no label. Only the lower limit
        // is checked here; a number above the newest version goes on to ItemAtVersion.
        if (index.number < 1)
            Fail(VSS_E_NOT_FOUND, L"Version " + std::to_wstring(index.number) + L" of " + spec_ +
                                      L" does not exist: versions are counted from 1.");
        return index.number;
    }

    // The history as it stood at the bound version: its own record and older.
    void DropNewerThanBound(std::vector<store::VersionInfo>& history) {
        const std::wstring& spec = spec_;
        // Relies on the newest record coming first. Bound to version 3, a history of 5, 4, 3, 2, 1
        // matches at i = 2, loses the first two records and keeps 3, 2, 1. The spec is compared as
        // well, so another item's record with the same number does not match. If no record
        // matches, the history stays whole.
        for (size_t i = 0; i < history.size(); ++i) {
            if (history[i].number == version_ && SameName(history[i].spec, spec)) {
                history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
    }

    // The largest size_t cannot be a real offset, because NameAt returns only positions inside the
    // spec.
    static constexpr size_t kOwnName = static_cast<size_t>(-1);

    // Where the name starts in the spec, which ends with it ("$/Web/a.txt",
    // "a.txt"); kOwnName when it does not (the top project). A listing gives
    // out an object per child, and one text less is a good part of its cost.
    static size_t NameAt(const std::wstring& spec, const std::wstring& name) {
        // "$/Web/a.txt" has 11 characters and "a.txt" has 5, so the name starts at 6, right after
        // the slash at 5. The slash test matters: "$/Web/data.txt" also ends with "a.txt", but a
        // "t" stands before it, so the name gets its own copy.
        if (name.empty() || name.size() > spec.size()) return kOwnName;
        const size_t at = spec.size() - name.size();
        if (at == 0 || spec.compare(at, name.size(), name) != 0 || spec[at - 1] != L'/') return kOwnName;
        return at;
    }

    SharedSession session_;
    const store::ItemId id_;
    const long version_;   // 0: the item now
    const std::wstring spec_;
    // Fields are initialised in the order they are declared: nameAt_ is computed from spec_ and
    // ownName_ from nameAt_, so these three must keep this order.
    const size_t nameAt_;
    const std::wstring ownName_;   // the name when it is not the spec's end
    const store::ItemType type_;
};

} // namespace

IVSSItem* NewItem(const SharedSession& session, const store::ItemInfo& info, long version) {
    return new ItemObject(session, info.id, info.type, info.spec, info.name, version);
}

IVSSItem* NewListedItem(const SharedSession& session, store::ItemId id, store::ItemType type, std::wstring spec,
                        const std::wstring& name) {
    // The spec is moved all the way into the object, so a listing that gives up its string pays
    // for no copy; NewItem has to copy the one in its const info.
    return new ItemObject(session, id, type, std::move(spec), name, 0);
}

} // namespace vsscom
