// The in-memory SourceSafe double: model, call log, faults and the fake COM
// objects that serve them.
#include "tests/support/FakeVss.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cwctype>
#include <type_traits>

namespace fake {

// ---------------------------------------------------------------- the model

struct State {
    // Owns each Node through a unique_ptr, so a node keeps its address while others are added. The
    // raw pointers in children, parent and the COM objects rely on that; nothing here erases an
    // entry. The lower-case key makes "$/Src/A.c" and "$/src/a.c" one node.
    std::map<std::wstring, std::unique_ptr<Node>> nodes;   // key: spec in lower case
    // Borrowed pointer to the "$/" entry of nodes.
    Node* root = nullptr;
    std::vector<User> users;
    bool checkPasswords = false;
    // A user without an entry counts as being in "$/".
    std::map<std::wstring, std::wstring> currentProject;  // key: user in lower case
    std::wstring defaultUser = L"Admin";
    std::wstring defaultIni = L"C:\\VSS\\srcsafe.ini";
    // Items keep no link to the database that gave them, so check-outs and history records are
    // credited to this user, whichever database was opened last.
    std::wstring lastUser = L"Admin";                      // the user of the last successful Open
    bool clearErrorOnSuccess = false;
    std::function<void(const Call&)> onCall;
    // Grows with each logged call, so references and pointers into it last only until the next
    // call is logged or the log is cleared.
    std::vector<Call> calls;
    // A deque, because Fail hands out a reference to the new entry and push_back on a deque leaves
    // references to the older entries valid.
    std::deque<Fault> faults;
    // Counted in the constructor and destructor of Unknown, so a number above zero at the end of a
    // test means a reference is still held.
    long live = 0;
    long liveDatabases = 0;
    long databasesCreated = 0;
    std::wstring typeLibFile = L"sourcesafe.dll";   // beside the test program
    tk::ComPtr<ITypeLib> typeLib;                    // loaded from it on first use
};

namespace {

// The parameter is taken by value and serves as the working copy, so the caller's string stays as
// it was.
std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

bool SameText(const std::wstring& a, const std::wstring& b) { return Lower(a) == Lower(b); }

// Cuts at the last slash: "$/a/b" has it at 3 and gives "$/a". In "$/a" the slash is at 1 and
// belongs to the root, so the result is "$/". A spec without a slash, and the root itself, also
// give "$/".
std::wstring ParentSpec(const std::wstring& spec) {
    size_t slash = spec.rfind(L'/');
    if (slash == std::wstring::npos || slash <= 1) return L"$/";
    return spec.substr(0, slash);
}

// The root has an empty name; otherwise the part after the last slash, or the whole text when
// there is no slash.
std::wstring NameOf(const std::wstring& spec) {
    if (spec == L"$/") return L"";
    size_t slash = spec.rfind(L'/');
    return slash == std::wstring::npos ? spec : spec.substr(slash + 1);
}

// The root's spec already ends in a slash, so adding another would give "$//name", which no lookup
// would find.
std::wstring ChildSpec(const Node& parent, const std::wstring& name) {
    return parent.spec == L"$/" ? L"$/" + name : parent.spec + L"/" + name;
}

// Gets the node or creates it along with its missing parents, which become projects: "$/a/b.c" on
// an empty tree adds "$/a" first. An existing node is returned as it is, whatever type is asked
// for, and keeps the spelling of its first use. The recursion ends at "$/", so the root must
// already be in the map; ParentSpec("$/") is "$/" again and would recurse without end.
Node& Ensure(State& st, const std::wstring& spec, long type) {
    auto it = st.nodes.find(Lower(spec));
    if (it != st.nodes.end()) return *it->second;
    Node& parent = Ensure(st, ParentSpec(spec), VSSITEM_PROJECT);
    std::unique_ptr<Node> node(new Node);
    node->spec = spec;
    node->name = NameOf(spec);
    node->type = type;
    node->parent = &parent;
    // Taken before the move below, which leaves node empty.
    Node* raw = node.get();
    st.nodes[Lower(spec)] = std::move(node);
    parent.children.push_back(raw);
    return *raw;
}

// Gives null for an unknown spec and creates nothing, unlike Ensure. Deleted nodes are found too;
// callers that care test the flag themselves.
Node* Lookup(State& st, const std::wstring& spec) {
    auto it = st.nodes.find(Lower(spec));
    return it == st.nodes.end() ? nullptr : it->second.get();
}

// The length is passed, so embedded null characters survive. An empty string gives an allocated
// BSTR of length 0, not null; whoever receives it must free it.
BSTR Alloc(const std::wstring& s) { return SysAllocStringLen(s.c_str(), static_cast<UINT>(s.size())); }

// A null BSTR becomes an empty string, so the difference between null and empty is lost here;
// TextArg keeps it in the kind.
std::wstring FromBstr(BSTR s) { return s ? std::wstring(s, SysStringLen(s)) : std::wstring(); }

Arg TextArg(BSTR s) {
    Arg a;
    a.kind = s ? Arg::Kind::Text : Arg::Kind::NullText;
    a.text = FromBstr(s);
    return a;
}
Arg IntArg(long n) { Arg a; a.kind = Arg::Kind::Int; a.number = n; return a; }
// Keeps the raw VARIANT_BOOL, so true is stored as -1 and not 1.
Arg BoolArg(VARIANT_BOOL b) { Arg a; a.kind = Arg::Kind::Bool; a.number = b; return a; }
// Stores the variant both as a number and as text where each conversion works: a VT_I4 of 2 gives
// number 2 and text "2", while the string "abc" gives text only. A failed conversion leaves the
// default of Arg.
Arg VariantArg(const VARIANT& v) {
    Arg a;
    a.kind = Arg::Kind::Variant;
    a.vt = v.vt;
    VARIANT t;
    VariantInit(&t);
    // The cast only satisfies the signature; the result goes to a separate variant, so the
    // caller's value is not changed.
    if (SUCCEEDED(VariantChangeType(&t, const_cast<VARIANT*>(&v), 0, VT_I4))) a.number = t.lVal;
    VariantClear(&t);
    if (SUCCEEDED(VariantChangeType(&t, const_cast<VARIANT*>(&v), 0, VT_BSTR))) a.text = FromBstr(t.bstrVal);
    VariantClear(&t);
    return a;
}

// A pattern with "::" names one interface, as in "IVSSItem::get_VersionNumber"; the bare
// "get_VersionNumber" also matches versions and check-outs. The comparison is case-sensitive.
bool MemberMatches(const std::wstring& pattern, const std::wstring& iface, const std::wstring& member) {
    if (pattern.find(L"::") != std::wstring::npos) return pattern == iface + L"::" + member;
    return pattern == member;
}

// A null member or target places no condition on the call. Targets are compared without regard to
// case, as specs are.
bool CallMatches(const Call& c, const wchar_t* member, const wchar_t* target) {
    if (member && !MemberMatches(member, c.iface, c.member)) return false;
    return !target || SameText(target, c.target);
}

// Sets the calling thread's COM error object, which the caller of a fake member can then read with
// GetErrorInfo. When the object cannot be created the function gives up silently and an earlier
// error object stays in place.
void LeaveErrorObject(const std::wstring& description, REFIID iid) {
    ICreateErrorInfo* create = nullptr;
    if (FAILED(CreateErrorInfo(&create)) || !create) return;
    create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
    create->SetSource(const_cast<LPOLESTR>(L"SourceSafe"));
    create->SetGUID(iid);
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))) && info) {
        // COM takes a reference of its own here, so both local references are released afterwards.
        SetErrorInfo(0, info);
        info->Release();
    }
    create->Release();
}

// ---------------------------------------------------------- object plumbing

template <class I>
class Unknown : public I {
public:
    // The count starts at 1 and that reference belongs to the creator, which is why members store
    // a new object in an out-value without AddRef. The live count goes through the member st_,
    // since the parameter has been moved from by then.
    Unknown(std::shared_ptr<State> st, const IID& iid, const wchar_t* ifaceName)
        : st_(std::move(st)), iid_(iid), ifaceName_(ifaceName) { ++st_->live; }
    // Virtual, because Release deletes through this base class and the derived members must be
    // destroyed as well.
    virtual ~Unknown() { --st_->live; }

    // Each accepted interface gets the same pointer, which keeps COM's identity rule for IUnknown.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        bool dispatch = std::is_base_of<IDispatch, I>::value && IsEqualIID(riid, IID_IDispatch);
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_) || dispatch) {
            *out = static_cast<I*>(this);
            this->AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local, because refs_ is gone once delete has run.
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }

protected:
    const IID& Iid() const noexcept { return iid_; }

    // Records the call; gives the status to return when a fault applies
    // (and sets *faulted), else S_OK.
    HRESULT Enter(const wchar_t* member, const std::wstring& target, std::vector<Arg> args, bool* faulted,
                  bool* missingOut = nullptr, long itemVersion = 0, const Fault** hit = nullptr) {
        *faulted = false;
        // The optional results are reset first, so a caller never reads the outcome of an earlier
        // call.
        if (hit) *hit = nullptr;
        if (missingOut) *missingOut = false;
        Call call;
        call.iface = ifaceName_;
        call.member = member;
        call.target = target;
        call.itemVersion = itemVersion;
        call.args = std::move(args);
        // Logged before the faults are looked at, so a call that is made to fail still shows in
        // the log. The log gets a copy and the code below uses the local call, because the
        // callback may cause further calls that reallocate the vector.
        st_->calls.push_back(call);
        // Runs before the search for a fault, so a callback can set up a fault that already hits
        // this very call. The reference it receives is good only until another call is logged.
        if (st_->onCall) st_->onCall(st_->calls.back());
        // The first fault that applies wins, in the order they were added. With skip 1 and times
        // 1, the first matching call lowers skip and passes, the second fails and brings times to
        // 0, and the third passes again. A negative times is never lowered and has no limit.
        for (Fault& f : st_->faults) {
            if (!MemberMatches(f.member, call.iface, call.member)) continue;
            if (!f.target.empty() && !SameText(f.target, target)) continue;
            // Skipping uses up one match of this fault only; later entries are still tried for the
            // same call.
            if (f.skip > 0) { --f.skip; continue; }
            if (f.times == 0) continue;
            if (f.times > 0) --f.times;
            ++f.hits;
            if (f.errorObject) LeaveErrorObject(f.description, iid_);
            *faulted = true;
            if (missingOut) *missingOut = f.missingOut;
            // Points into the deque, so it must be used before the faults are cleared; the number
            // macro reads it straight away.
            if (hit) *hit = &f;
            return f.status;
        }
        // Callers must test *faulted and not this status, because a fault can itself carry S_OK,
        // as those from MissingOut do.
        return S_OK;
    }
    // The usual way for a member to refuse by its own rules: the description goes to the thread's
    // error object and the status to the caller.
    HRESULT Fail(const std::wstring& description, HRESULT status = E_FAIL) {
        LeaveErrorObject(description, iid_);
        return status;
    }
    // Ends a successful member. Unless clearErrorOnSuccess is set, the error object of an earlier
    // failure stays on the thread, so code that reads it after a success sees the old text.
    HRESULT Done() {
        if (st_->clearErrorOnSuccess) SetErrorInfo(0, nullptr);
        return S_OK;
    }

    // Shared ownership keeps the model and the log alive for objects that outlive the FakeVss that
    // made them.
    std::shared_ptr<State> st_;

private:
    LONG refs_ = 1;
    // A reference, not a copy, so constructors must pass an IID that outlives the object, such as
    // the IID_ constants.
    const IID& iid_;
    const wchar_t* ifaceName_;
};

// No C++ exception leaves a fake member.
template <class F>
HRESULT Guard(F body) {
    // Exceptions must not cross a COM call, so anything thrown becomes E_OUTOFMEMORY. Changes made
    // before the throw stay, the log entry among them.
    try {
        return body();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

// The type library the objects describe themselves with: by default our own,
// the one embedded in the stand-in server beside the test program.
HRESULT OwnTypeLibrary(State& st, ITypeLib** library) {
    *library = nullptr;
    // Loaded once per State and kept; FakeVss::TypeLibrary empties the cache to force a new load.
    // The caller gets a reference of its own besides the cached one.
    if (!st.typeLib) {
        wchar_t path[MAX_PATH] = L"";
        DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        // A result as large as the buffer means that the path was cut short.
        if (n == 0 || n >= MAX_PATH) return HRESULT_FROM_WIN32(GetLastError());
        std::wstring server(path);
        // Keeps the folder with its backslash: "C:\t\run.exe" becomes "C:\t\sourcesafe.dll".
        // Without a backslash, npos + 1 wraps to 0 and the bare file name is left.
        server = server.substr(0, server.rfind(L'\\') + 1) + st.typeLibFile;
        // REGKIND_NONE loads the library without writing it to the registry.
        HRESULT hr = LoadTypeLibEx(server.c_str(), REGKIND_NONE, st.typeLib.Put());
        if (FAILED(hr)) {
            // Reported as a test failure as well as by status, since the code under test may
            // swallow the status.
            ADD_FAILURE() << "FakeVss cannot load the type library of " << Utf8(server) << ": 0x" << std::hex << hr;
            return hr;
        }
    }
    *library = st.typeLib.Get();
    (*library)->AddRef();
    return S_OK;
}

// Adds the IDispatch part to Unknown. GetIDsOfNames and Invoke answer E_NOTIMPL, so the objects
// can be called through their vtable but not by late binding; type information is what they do
// offer.
template <class I>
class Dispatch : public Unknown<I> {
public:
    using Unknown<I>::Unknown;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    // The description of the object's interface from our own type library,
    // as the stand-in server gives it.
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        // Calls Enter by hand, because the FAKE_ENTER macros need an ItemVersion() that this
        // template does not have. The argument checks come after Enter, so even a call with a bad
        // index or a null pointer is logged.
        return Guard([&] {
            // Cleared before the fault check, so a fault with status S_OK leaves the caller with
            // success and a null pointer.
            if (info) *info = nullptr;
            bool faulted = false;
            HRESULT status = this->Enter(L"GetTypeInfo", CallTarget(), {IntArg(static_cast<long>(index))}, &faulted);
            if (faulted) return status;
            if (!info) return E_POINTER;
            // GetTypeInfoCount says 1, so 0 is the one valid index. The cast keeps the type at
            // HRESULT, as all returns of the lambda must deduce the same type.
            if (index != 0) return static_cast<HRESULT>(DISP_E_BADINDEX);
            tk::ComPtr<ITypeLib> library;
            status = OwnTypeLibrary(*this->st_, library.Put());
            if (FAILED(status)) return status;
            // Looks the interface up by IID, so this fails when the loaded library does not
            // describe it.
            return library->GetTypeInfoOfGuid(this->Iid(), info);
        });
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

protected:
    // The target logged for GetTypeInfo: empty unless a class overrides it, as FakeDatabase does.
    virtual std::wstring CallTarget() const { return std::wstring(); }
};

// Common shape of a getter: record, fault, then the value.
#define FAKE_ENTER(member, target, args, out)                                        \
    bool faulted_ = false, missing_ = false;                                         \
    HRESULT status_ = this->Enter(member, target, args, &faulted_, &missing_, ItemVersion()); \
    if (faulted_) return status_;                                                    \
    (void)(out)

// For members with a LONG out-value: a fault may give a number of its own.
#define FAKE_ENTER_NUMBER(member, target, args, outPtr)                              \
    bool faulted_ = false, missing_ = false;                                         \
    const Fault* hit_ = nullptr;                                                     \
    HRESULT status_ = this->Enter(member, target, args, &faulted_, &missing_, ItemVersion(), &hit_); \
    if (faulted_) {                                                                  \
        if (hit_ && hit_->givesValue && (outPtr)) *(outPtr) = hit_->value;           \
        return status_;                                                              \
    }

// Accepts whatever COM can convert to a long, so the string "2" works as 2. On failure *index is
// left alone.
bool ToIndex(const VARIANT& v, long* index) {
    VARIANT t;
    VariantInit(&t);
    bool ok = SUCCEEDED(VariantChangeType(&t, const_cast<VARIANT*>(&v), 0, VT_I4));
    if (ok) *index = t.lVal;
    VariantClear(&t);
    return ok;
}

class FakeItem;
// Declared ahead because FakeItems needs it before FakeItem is defined. Version 0 stands for the
// current version; the result carries one reference, which the caller owns.
IVSSItem* MakeItem(const std::shared_ptr<State>& st, Node* node, long version);

// ---------------------------------------------------------------- versions

class FakeVersionObject : public Dispatch<IVSSVersion> {
public:
    // Holds copies of the spec and the record, so later changes to the node do not show in a
    // version already handed out.
    FakeVersionObject(std::shared_ptr<State> st, std::wstring spec, Version v)
        : Dispatch(std::move(st), IID_IVSSVersion, L"IVSSVersion"), spec_(std::move(spec)), v_(std::move(v)) {}
    // The FAKE_ENTER macros call this by name, so each class that uses them needs one. 0 means no
    // particular version and keeps the number out of Call::ToString.
    long ItemVersion() const { return 0; }

    HRESULT STDMETHODCALLTYPE get_VersionNumber(LONG* number) override {
        return Guard([&] { FAKE_ENTER_NUMBER(L"get_VersionNumber", spec_, {}, number); if (!number) return E_POINTER;
                           *number = v_.number; return Done(); });
    }
    HRESULT STDMETHODCALLTYPE get_Username(BSTR* s) override { return Text(L"get_Username", v_.user, s); }
    HRESULT STDMETHODCALLTYPE get_Date(DATE* date) override {
        // Nothing is written to *date on a fault, so the caller's value stays, whereas Text below
        // clears its result first.
        return Guard([&] { FAKE_ENTER(L"get_Date", spec_, {}, 0); if (!date) return E_POINTER;
                           *date = v_.date; return Done(); });
    }
    HRESULT STDMETHODCALLTYPE get_Action(BSTR* s) override { return Text(L"get_Action", v_.action, s); }
    HRESULT STDMETHODCALLTYPE get_Label(BSTR* s) override { return Text(L"get_Label", v_.label, s); }
    HRESULT STDMETHODCALLTYPE get_Comment(BSTR* s) override { return Text(L"get_Comment", v_.comment, s); }

private:
    // Clears the result, then records, then checks the pointer, so a fault leaves null and a null
    // pointer is still logged. The caller frees the string.
    HRESULT Text(const wchar_t* member, const std::wstring& value, BSTR* out) {
        return Guard([&] {
            if (out) *out = nullptr;
            FAKE_ENTER(member, spec_, {}, 0);
            if (!out) return E_POINTER;
            *out = Alloc(value);
            return Done();
        });
    }
    std::wstring spec_;
    Version v_;
};

// An element of the enumeration that is no IVSSVersion.
class PlainObject : public Unknown<IUnknown> {
public:
    // Answers to IUnknown alone, so asking it for IVSSVersion gives E_NOINTERFACE.
    explicit PlainObject(std::shared_ptr<State> st) : Unknown(std::move(st), IID_IUnknown, L"IUnknown") {}
};

// Walks a private copy of the version list, so check-ins made during the enumeration do not
// disturb it. pos_ stays within 0 and the list's size. Its members return without Done, so
// clearErrorOnSuccess has no effect here.
class FakeEnum : public Unknown<IEnumVARIANT> {
public:
    FakeEnum(std::shared_ptr<State> st, std::wstring spec, std::vector<Version> items, size_t pos = 0)
        : Unknown(std::move(st), IID_IEnumVARIANT, L"IEnumVARIANT"), spec_(std::move(spec)),
          items_(std::move(items)), pos_(pos) {}
    long ItemVersion() const { return 0; }

    HRESULT STDMETHODCALLTYPE Next(ULONG celt, VARIANT* rgVar, ULONG* fetched) override {
        return Guard([&] {
            if (fetched) *fetched = 0;
            FAKE_ENTER(L"Next", spec_, {IntArg(static_cast<long>(celt))}, 0);
            if (!rgVar) return E_POINTER;
            ULONG n = 0;
            // Fills up to celt slots and moves pos_ along. With three elements and celt 2, the
            // first call gives two and S_OK, the second gives one and S_FALSE, and the third gives
            // none and S_FALSE.
            for (; n < celt && pos_ < items_.size(); ++n, ++pos_) {
                const Version& v = items_[pos_];
                VARIANT& out = rgVar[n];
                // VariantInit overwrites without freeing, so the caller must pass slots that own
                // nothing.
                VariantInit(&out);
                switch (v.element) {
                case Version::Element::Version:
                    out.vt = VT_DISPATCH;
                    // The object's first reference passes to the variant, and the caller's
                    // VariantClear releases it.
                    out.pdispVal = new FakeVersionObject(st_, spec_, v);
                    break;
                // Here the version number merely serves as the integer's value.
                case Version::Element::Integer:
                    out.vt = VT_I4;
                    out.lVal = v.number;
                    break;
                case Version::Element::Unknown:
                    out.vt = VT_UNKNOWN;
                    out.punkVal = new PlainObject(st_);
                    break;
                // VariantInit has already made the slot VT_EMPTY. It still counts as a fetched
                // element.
                case Version::Element::Empty:
                    break;
                // The type says VT_DISPATCH but the pointer is null, so a reader that checks only
                // vt would use a null pointer.
                case Version::Element::NullDispatch:
                    out.vt = VT_DISPATCH;
                    out.pdispVal = nullptr;
                    break;
                }
            }
            if (fetched) *fetched = n;
            return n == celt ? S_OK : S_FALSE;
        });
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override {
        return Guard([&] {
            FAKE_ENTER(L"Skip", spec_, {IntArg(static_cast<long>(celt))}, 0);
            // Limits the move to what is left: with five elements and pos_ at 3, Skip(4) finds two
            // left, stops at 5 and returns S_FALSE.
            size_t left = items_.size() - pos_;
            pos_ += std::min<size_t>(celt, left);
            return celt <= left ? S_OK : S_FALSE;
        });
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        return Guard([&] { FAKE_ENTER(L"Reset", spec_, {}, 0); pos_ = 0; return S_OK; });
    }
    // The copy starts at the present position and then moves independently of this one.
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
        return Guard([&] {
            if (out) *out = nullptr;
            FAKE_ENTER(L"Clone", spec_, {}, 0);
            if (!out) return E_POINTER;
            *out = new FakeEnum(st_, spec_, items_, pos_);
            return S_OK;
        });
    }

private:
    std::wstring spec_;
    std::vector<Version> items_;
    size_t pos_;
};

// Keeps the node rather than its list, so each _NewEnum copies the history as it is at that
// moment, including records added after get_Versions.
class FakeVersions : public Dispatch<IVSSVersions> {
public:
    FakeVersions(std::shared_ptr<State> st, Node* node)
        : Dispatch(std::move(st), IID_IVSSVersions, L"IVSSVersions"), node_(node) {}
    long ItemVersion() const { return 0; }
    HRESULT STDMETHODCALLTYPE _NewEnum(IUnknown** out) override {
        return Guard([&] {
            if (out) *out = nullptr;
            FAKE_ENTER(L"_NewEnum", node_->spec, {}, 0);
            if (!out) return E_POINTER;
            *out = new FakeEnum(st_, node_->spec, node_->versions);
            return Done();
        });
    }
private:
    // Borrowed; valid because st_ keeps the State alive and the State owns the nodes.
    Node* node_;
};

// -------------------------------------------------------------- check-outs

// What a check-out record answers: the user's own, the rest the file's.
constexpr DATE kCheckoutDate = 38051.0 + 50829.0 / 86400.0;   // 5 March 2004 14:07:09
// FakeCheckouts fills this by position, and three of the fields are strings, so a changed order
// would still compile and mix them up.
struct CheckoutRecord {
    std::wstring user, comment, local;
    DATE date = 0;
    long version = 0;
};

// Serves its own copy of the record, so it still answers after the file has been checked in again.
class FakeCheckout : public Dispatch<IVSSCheckout> {
public:
    FakeCheckout(std::shared_ptr<State> st, std::wstring spec, CheckoutRecord record)
        : Dispatch(std::move(st), IID_IVSSCheckout, L"IVSSCheckout"), spec_(std::move(spec)), record_(std::move(record)) {}
    long ItemVersion() const { return 0; }
    HRESULT STDMETHODCALLTYPE get_Username(BSTR* out) override { return Text(L"get_Username", record_.user, out); }
    HRESULT STDMETHODCALLTYPE get_Date(DATE* out) override {
        return Guard([&] {
            if (out) *out = 0;
            FAKE_ENTER(L"get_Date", spec_, {}, 0);
            if (!out) return E_POINTER;
            *out = record_.date;
            return Done();
        });
    }
    HRESULT STDMETHODCALLTYPE get_LocalSpec(BSTR* out) override { return Text(L"get_LocalSpec", record_.local, out); }
    HRESULT STDMETHODCALLTYPE get_VersionNumber(LONG* out) override {
        return Guard([&] {
            FAKE_ENTER_NUMBER(L"get_VersionNumber", spec_, {}, out);
            if (!out) return E_POINTER;
            *out = record_.version;
            return Done();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Comment(BSTR* out) override { return Text(L"get_Comment", record_.comment, out); }
private:
    HRESULT Text(const wchar_t* member, const std::wstring& value, BSTR* out) {
        return Guard([&] {
            if (out) *out = nullptr;
            FAKE_ENTER(member, spec_, {}, 0);
            if (!out) return E_POINTER;
            *out = Alloc(value);
            return Done();
        });
    }
    std::wstring spec_;
    CheckoutRecord record_;
};

class FakeCheckouts : public Dispatch<IVSSCheckouts> {
public:
    // Copies the node's check-out data on construction, so the collection does not change when a
    // later check-in or undo empties the node's list.
    FakeCheckouts(std::shared_ptr<State> st, Node* node)
        : Dispatch(std::move(st), IID_IVSSCheckouts, L"IVSSCheckouts"), spec_(node->spec), users_(node->checkoutUsers),
          comment_(node->checkoutComment), local_(node->localSpec), version_(node->versionNumber) {}
    long ItemVersion() const { return 0; }
    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override {
        return Guard([&] {
            FAKE_ENTER_NUMBER(L"get_Count", spec_, {}, count);
            if (!count) return E_POINTER;
            *count = static_cast<LONG>(users_.size());
            return Done();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, IVSSCheckout** out) override {
        return Guard([&] {
            if (out) *out = nullptr;
            FAKE_ENTER(L"get_Item", spec_, {VariantArg(index)}, 0);
            if (!out) return E_POINTER;
            long i = 0;
            // Indexes count from 1. With two users, 1 and 2 are valid; 0, 3 and anything that does
            // not convert to a number fail with E_INVALIDARG.
            if (!ToIndex(index, &i) || i < 1 || i > static_cast<long>(users_.size()))
                return Fail(L"Check-out index out of range", E_INVALIDARG);
            CheckoutRecord record{users_[static_cast<size_t>(i - 1)], comment_, local_, kCheckoutDate, version_};
            *out = new FakeCheckout(st_, spec_, std::move(record));
            return Done();
        });
    }
private:
    std::wstring spec_;
    std::vector<std::wstring> users_;
    std::wstring comment_, local_;
    long version_;
};

// ------------------------------------------------------------------ items

class FakeItems : public Dispatch<IVSSItems> {
public:
    // The child list and the deleted filter are fixed at this point. Of three children with one
    // deleted, a caller that did not ask for deleted ones sees a count of 2 and the indexes 1 and
    // 2. The nodes themselves are shared, so their properties stay current.
    FakeItems(std::shared_ptr<State> st, Node* parent, bool includeDeleted)
        : Dispatch(std::move(st), IID_IVSSItems, L"IVSSItems"), spec_(parent->spec) {
        for (Node* child : parent->children)
            if (includeDeleted || !child->deleted) children_.push_back(child);
    }
    long ItemVersion() const { return 0; }
    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override {
        return Guard([&] {
            FAKE_ENTER_NUMBER(L"get_Count", spec_, {}, count);
            if (!count) return E_POINTER;
            *count = static_cast<LONG>(children_.size());
            return Done();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, IVSSItem** out) override {
        return Guard([&] {
            if (out) *out = nullptr;
            FAKE_ENTER(L"get_Item", spec_, {VariantArg(index)}, 0);
            if (!out) return E_POINTER;
            long i = 0;
            if (!ToIndex(index, &i) || i < 1 || i > static_cast<long>(children_.size()))
                return Fail(L"Item index out of range", E_INVALIDARG);
            *out = MakeItem(st_, children_[static_cast<size_t>(i - 1)], 0);
            return Done();
        });
    }
private:
    std::wstring spec_;
    std::vector<Node*> children_;
};

// A light handle on a node plus a version number. Several items may share one node, so a check-out
// through one is seen at once through the others, even those for older versions.
class FakeItem : public Dispatch<IVSSItem> {
public:
    FakeItem(std::shared_ptr<State> st, Node* node, long version)
        : Dispatch(std::move(st), IID_IVSSItem, L"IVSSItem"), node_(node), version_(version) {}
    // Goes into the log, so calls on an older version can be told apart: version 3 of "$/a.txt" is
    // logged as "$/a.txt;3".
    long ItemVersion() const { return version_; }

    HRESULT STDMETHODCALLTYPE get_Spec(BSTR* out) override { return Text(L"get_Spec", node_->spec, out); }
    HRESULT STDMETHODCALLTYPE get_Name(BSTR* out) override { return Text(L"get_Name", node_->name, out); }
    HRESULT STDMETHODCALLTYPE get_Type(LONG* out) override { return Number(L"get_Type", node_->type, out); }
    HRESULT STDMETHODCALLTYPE get_LocalSpec(BSTR* out) override {
        return Guard([&] {
            if (out) *out = nullptr;
            FAKE_ENTER(L"get_LocalSpec", node_->spec, {}, 0);
            if (!out) return E_POINTER;
            // The flag decides, not the text: with hasLocalSpec set, an empty localSpec is
            // returned as a success.
            if (!node_->hasLocalSpec) return Fail(L"No working folder is set for " + node_->spec);
            *out = Alloc(node_->localSpec);
            return Done();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Parent(IVSSItem** out) override {
        return Guard([&] {
            if (out) *out = nullptr;
            FAKE_ENTER(L"get_Parent", node_->spec, {}, 0);
            if (!out) return E_POINTER;
            // The root has no parent and answers S_OK with a null pointer, so callers must check
            // both.
            if (node_->parent) *out = MakeItem(st_, node_->parent, 0);
            return Done();
        });
    }
    HRESULT STDMETHODCALLTYPE get_VersionNumber(LONG* out) override {
        // An item made for a given version reports that number; one made with 0 follows the node
        // and changes after each check-in or label.
        return Number(L"get_VersionNumber", version_ ? version_ : node_->versionNumber, out);
    }
    HRESULT STDMETHODCALLTYPE get_IsCheckedOut(LONG* out) override { return Number(L"get_IsCheckedOut", node_->checkedOut, out); }
    HRESULT STDMETHODCALLTYPE get_Checkouts(IVSSCheckouts** out) override {
        return Guard([&] {
            if (out) *out = nullptr;
            FAKE_ENTER(L"get_Checkouts", node_->spec, {}, 0);
            if (!out) return E_POINTER;
            *out = new FakeCheckouts(st_, node_);
            return Done();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Items(VARIANT_BOOL includeDeleted, IVSSItems** out) override {
        return Guard([&] {
            if (out) *out = nullptr;
            FAKE_ENTER(L"get_Items", node_->spec, {BoolArg(includeDeleted)}, 0);
            if (!out) return E_POINTER;
            // Only a file is refused; a project without children gives an empty collection.
            if (node_->type == VSSITEM_FILE) return Fail(node_->spec + L" is not a project");
            *out = new FakeItems(st_, node_, includeDeleted != VARIANT_FALSE);
            return Done();
        });
    }
    // The flags are logged but do not filter: the whole history is served whatever they say.
    HRESULT STDMETHODCALLTYPE get_Versions(LONG flags, IVSSVersions** out) override {
        return Guard([&] {
            if (out) *out = nullptr;
            FAKE_ENTER(L"get_Versions", node_->spec, {IntArg(flags)}, 0);
            if (!out) return E_POINTER;
            *out = new FakeVersions(st_, node_);
            return Done();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Version(VARIANT version, IVSSItem** out) override {
        return Guard([&] {
            if (out) *out = nullptr;
            FAKE_ENTER(L"get_Version", node_->spec, {VariantArg(version)}, 0);
            if (!out) return E_POINTER;
            long n = 0;
            // Numbers from 1 up are accepted without a look at the history, and the item simply
            // carries the number. Text that does not convert to a number, such as a label, fails.
            if (!ToIndex(version, &n) || n < 1)
                return Fail(L"Version not found for " + node_->spec, E_INVALIDARG);
            *out = MakeItem(st_, node_, n);
            return Done();
        });
    }
    // The local path and the flags are only logged; no file is touched. The change is limited to
    // the node's state, user list and comment.
    HRESULT STDMETHODCALLTYPE Checkout(BSTR comment, BSTR local, LONG flags) override {
        return Guard([&] {
            FAKE_ENTER(L"Checkout", node_->spec, (std::vector<Arg>{TextArg(comment), TextArg(local), IntArg(flags)}), 0);
            if (node_->checkedOut == VSSFILE_CHECKEDOUT) {
                // A test can mark a file as checked out without naming a user, hence the neutral
                // wording for an empty list.
                std::wstring by = node_->checkoutUsers.empty() ? L"another user" : node_->checkoutUsers.front();
                return Fail(node_->spec + L" is checked out by " + by);
            }
            node_->checkedOut = VSSFILE_CHECKEDOUT_ME;
            // The item does not know its database, so the user of the last successful Open is
            // taken.
            node_->checkoutUsers.push_back(st_->lastUser);
            node_->checkoutComment = FromBstr(comment);
            return Done();
        });
    }
    // Resets the check-out state like Checkin, but adds no history record and leaves the version
    // number as it is.
    HRESULT STDMETHODCALLTYPE UndoCheckout(BSTR local, LONG flags) override {
        return Guard([&] {
            FAKE_ENTER(L"UndoCheckout", node_->spec, (std::vector<Arg>{TextArg(local), IntArg(flags)}), 0);
            if (node_->checkedOut != VSSFILE_CHECKEDOUT_ME) return Fail(node_->spec + L" is not checked out by you");
            node_->checkedOut = VSSFILE_NOTCHECKEDOUT;
            node_->checkoutUsers.clear();
            node_->checkoutComment.clear();
            return Done();
        });
    }
    HRESULT STDMETHODCALLTYPE Checkin(BSTR comment, BSTR local, LONG flags) override {
        return Guard([&] {
            FAKE_ENTER(L"Checkin", node_->spec, (std::vector<Arg>{TextArg(comment), TextArg(local), IntArg(flags)}), 0);
            if (node_->checkedOut != VSSFILE_CHECKEDOUT_ME) return Fail(node_->spec + L" is not checked out by you");
            node_->checkedOut = VSSFILE_NOTCHECKEDOUT;
            node_->checkoutUsers.clear();
            node_->checkoutComment.clear();
            // The action names the parent project, so "$/src/a.c" is recorded as "Checked in
            // $/src". The number of the new record is the file's new version.
            AddRecord(L"Checked in " + ParentSpec(node_->spec), L"", FromBstr(comment));
            return Done();
        });
    }
    HRESULT STDMETHODCALLTYPE Get(BSTR* local, LONG flags) override {
        return Guard([&] {
            // A null pointer is logged like a null string and then refused. Otherwise the call
            // succeeds without writing a file or changing *local.
            FAKE_ENTER(L"Get", node_->spec, (std::vector<Arg>{TextArg(local ? *local : nullptr), IntArg(flags)}), 0);
            if (!local) return E_POINTER;
            return Done();
        });
    }
    HRESULT STDMETHODCALLTYPE Label(BSTR label, BSTR comment) override {
        return Guard([&] {
            FAKE_ENTER(L"Label", node_->spec, (std::vector<Arg>{TextArg(label), TextArg(comment)}), 0);
            // SysStringLen gives 0 for a null BSTR, so null and empty labels are both refused.
            if (SysStringLen(label) == 0) return Fail(L"A label cannot be empty");
            // A label is a history record of its own and raises the version number by one.
            AddRecord(L"Labeled", FromBstr(label), FromBstr(comment));
            return Done();
        });
    }
    HRESULT STDMETHODCALLTYPE Add(BSTR local, BSTR comment, LONG flags, IVSSItem** out) override {
        return Guard([&] {
            if (out) *out = nullptr;
            FAKE_ENTER(L"Add", node_->spec, (std::vector<Arg>{TextArg(local), TextArg(comment), IntArg(flags)}), 0);
            std::wstring path = FromBstr(local);
            size_t cut = path.find_last_of(L"\\/");
            // Takes the part after the last slash or backslash: "C:\w\a.txt" gives "a.txt", while
            // "C:\w\" gives an empty name and is refused. The file on disk is not opened.
            std::wstring name = cut == std::wstring::npos ? path : path.substr(cut + 1);
            if (name.empty()) return Fail(L"No file name in " + path);
            Node* child = Create(name, VSSITEM_FILE);
            // Also refused when the existing node is marked deleted, because Lookup finds those
            // too.
            if (!child) return Fail(ChildSpec(*node_, name) + L" already exists");
            child->versions.push_back(Version{1, st_->lastUser, 38051.5, L"Created", L"", FromBstr(comment)});
            // Unlike the getters, a null out is allowed here: the file has been added and the
            // caller just gets no item for it.
            if (out) *out = MakeItem(st_, child, 0);
            return Done();
        });
    }
    // Works like Add, but takes the name as given and adds no history record to the new project.
    HRESULT STDMETHODCALLTYPE NewSubproject(BSTR name, BSTR comment, IVSSItem** out) override {
        return Guard([&] {
            if (out) *out = nullptr;
            FAKE_ENTER(L"NewSubproject", node_->spec, (std::vector<Arg>{TextArg(name), TextArg(comment)}), 0);
            std::wstring text = FromBstr(name);
            if (text.empty()) return Fail(L"A project name cannot be empty");
            Node* child = Create(text, VSSITEM_PROJECT);
            if (!child) return Fail(ChildSpec(*node_, text) + L" already exists");
            if (out) *out = MakeItem(st_, child, 0);
            return Done();
        });
    }

private:
    HRESULT Text(const wchar_t* member, const std::wstring& value, BSTR* out) {
        return Guard([&] {
            if (out) *out = nullptr;
            FAKE_ENTER(member, node_->spec, {}, 0);
            if (!out) return E_POINTER;
            *out = Alloc(value);
            return Done();
        });
    }
    // The value is read before the call is logged, so an onCall callback that changes the node
    // does not alter this answer. Text takes a reference and would show such a change.
    HRESULT Number(const wchar_t* member, long value, LONG* out) {
        return Guard([&] {
            FAKE_ENTER_NUMBER(member, node_->spec, {}, out);
            if (!out) return E_POINTER;
            *out = value;
            return Done();
        });
    }
    // Raises the number first, then puts the record at the front, so the list runs from newest to
    // oldest and enumerations give that order. At version 2 the new record gets 3. The fixed date
    // keeps results repeatable.
    void AddRecord(const std::wstring& action, const std::wstring& label, const std::wstring& comment) {
        ++node_->versionNumber;
        node_->versions.insert(node_->versions.begin(),
                               Version{node_->versionNumber, st_->lastUser, 38051.5, action, label, comment});
    }
    // Gives null when the name is taken, in any case. The check is needed because Ensure would
    // hand back the existing node as if it were new.
    Node* Create(const std::wstring& name, long type) {
        std::wstring spec = ChildSpec(*node_, name);
        if (Lookup(*st_, spec)) return nullptr;
        return &Ensure(*st_, spec, type);
    }

    // Borrowed from the State, which st_ keeps alive.
    Node* node_;
    long version_;
};

IVSSItem* MakeItem(const std::shared_ptr<State>& st, Node* node, long version) {
    return new FakeItem(st, node, version);
}

// --------------------------------------------------------------- database

class FakeDatabase : public Dispatch<IVSSDatabase> {
public:
    // Two counters: liveDatabases falls again on destruction, while databasesCreated only grows
    // and tells how many were ever made.
    explicit FakeDatabase(std::shared_ptr<State> st) : Dispatch(std::move(st), IID_IVSSDatabase, L"IVSSDatabase") {
        ++st_->liveDatabases;
        ++st_->databasesCreated;
    }
    ~FakeDatabase() override { --st_->liveDatabases; }
    long ItemVersion() const { return 0; }
    std::wstring CallTarget() const override { return L"Database"; }

    HRESULT STDMETHODCALLTYPE Open(BSTR ini, BSTR user, BSTR password) override {
        return Guard([&] {
            FAKE_ENTER(L"Open", L"Database", (std::vector<Arg>{TextArg(ini), TextArg(user), TextArg(password)}), 0);
            // Cleared before the checks, so a refused Open leaves the database closed and its user
            // and ini read as empty. A fault returns earlier and leaves the former state
            // untouched.
            opened_ = false;
            // Only a null user means the default one; an empty string is looked up as a name. The
            // ini path below differs: there null and empty both mean the default.
            std::wstring name = user ? FromBstr(user) : st_->defaultUser;
            const User* known = nullptr;
            for (const User& u : st_->users)
                if (SameText(u.name, name)) known = &u;
            // With the check off, an unknown user gets in under the name given. With it on, the
            // name is compared without regard to case but the password exactly.
            if (st_->checkPasswords) {
                if (!known) return Fail(L"User \"" + name + L"\" not found");
                if (known->password != FromBstr(password)) return Fail(L"Invalid password for user \"" + known->name + L"\"");
            }
            // Takes the spelling from the user list, so "admin" reads back as "Admin" when that is
            // how it was added.
            user_ = known ? known->name : name;
            ini_ = SysStringLen(ini) ? FromBstr(ini) : st_->defaultIni;
            opened_ = true;
            // Reached only on success, so a refused Open does not change whom later check-outs are
            // credited to.
            st_->lastUser = user_;
            return Done();
        });
    }
    HRESULT STDMETHODCALLTYPE get_UserName(BSTR* out) override { return Text(L"get_UserName", opened_ ? user_ : L"", out); }
    HRESULT STDMETHODCALLTYPE get_SrcSafeIni(BSTR* out) override { return Text(L"get_SrcSafeIni", opened_ ? ini_ : L"", out); }
    HRESULT STDMETHODCALLTYPE get_CurrentProject(BSTR* out) override {
        // The project belongs to the user, not to the connection, so another database opened by
        // the same user sees the same one.
        auto it = st_->currentProject.find(Lower(user_));
        return Text(L"get_CurrentProject", it == st_->currentProject.end() ? L"$/" : it->second, out);
    }
    HRESULT STDMETHODCALLTYPE put_CurrentProject(BSTR project) override {
        return Guard([&] {
            FAKE_ENTER(L"put_CurrentProject", L"Database", {TextArg(project)}, 0);
            // Stored as given; the project need not exist in the model.
            st_->currentProject[Lower(user_)] = FromBstr(project);
            return Done();
        });
    }
    HRESULT STDMETHODCALLTYPE get_VSSItem(BSTR spec, VARIANT_BOOL deleted, IVSSItem** out) override {
        return Guard([&] {
            if (out) *out = nullptr;
            FAKE_ENTER(L"get_VSSItem", L"Database", (std::vector<Arg>{TextArg(spec), BoolArg(deleted)}), 0);
            if (!out) return E_POINTER;
            std::wstring path = FromBstr(spec);
            Node* node = Lookup(*st_, path);
            // A deleted item is reported as not found unless the caller asks for deleted ones.
            if (!node || (node->deleted && deleted == VARIANT_FALSE))
                return Fail(L"File or project not found: " + path);
            *out = MakeItem(st_, node, 0);
            return Done();
        });
    }

private:
    HRESULT Text(const wchar_t* member, const std::wstring& value, BSTR* out) {
        return Guard([&] {
            if (out) *out = nullptr;
            FAKE_ENTER(member, L"Database", {}, 0);
            if (!out) return E_POINTER;
            *out = Alloc(value);
            return Done();
        });
    }
    // Tells whether the last Open that got as far as the checks succeeded; the user and ini
    // getters depend on it.
    bool opened_ = false;
    std::wstring user_;
    std::wstring ini_;
};

// Each CreateInstance makes a new database on the same State, so all connections see one tree and
// one log.
class FakeFactory : public Unknown<IClassFactory> {
public:
    explicit FakeFactory(std::shared_ptr<State> st) : Unknown(std::move(st), IID_IClassFactory, L"IClassFactory") {}
    long ItemVersion() const { return 0; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        return Guard([&] {
            if (out) *out = nullptr;
            // The requested interface is logged as its braced text, so a test can check what was
            // asked for.
            wchar_t iid[64] = L"";
            StringFromGUID2(riid, iid, 64);
            Arg a;
            a.kind = Arg::Kind::Text;
            a.text = iid;
            FAKE_ENTER(L"CreateInstance", L"Factory", {a}, 0);
            if (!out) return E_POINTER;
            if (outer) return CLASS_E_NOAGGREGATION;
            // Starts with one reference. QueryInterface adds the caller's on success and Release
            // drops ours, so an unsupported interface destroys the object at once;
            // databasesCreated has counted it all the same.
            FakeDatabase* db = new FakeDatabase(st_);
            HRESULT hr = db->QueryInterface(riid, out);
            db->Release();
            return hr;
        });
    }
    // Accepted without effect and not logged.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

} // namespace

// ---------------------------------------------------------- records, nodes

std::wstring Arg::ToString() const {
    switch (kind) {
    case Kind::Text: return L"\"" + text + L"\"";
    case Kind::NullText: return L"null";
    case Kind::Int: {
        wchar_t buf[32];
        // One digit is printed in decimal and the rest in hex, which suits flags: 9 gives "9", 10
        // gives "0xa" and -1 gives "0xffffffff".
        swprintf(buf, 32, number < 0 || number > 9 ? L"0x%lx" : L"%ld", number);
        return buf;
    }
    case Kind::Bool: return number ? L"true" : L"false";
    case Kind::Variant: {
        wchar_t buf[64];
        // Prints the type number and the text form, so a VT_I4 of 2 reads "VARIANT(vt=3, 2)"; a
        // value that has no text form leaves that part empty.
        swprintf(buf, 64, L"VARIANT(vt=%u, ", static_cast<unsigned>(vt));
        return buf + text + L")";
    }
    }
    return L"?";
}

// An index past the end gives an empty string instead of failing; the static keeps the returned
// reference valid. Null text also reads as empty, so use IsNull to tell them apart.
const std::wstring& Call::Text(size_t i) const {
    static const std::wstring none;
    return i < args.size() ? args[i].text : none;
}
// False for an argument that is not there, so it cannot stand in for a check of the argument
// count.
bool Call::IsNull(size_t i) const { return i < args.size() && args[i].kind == Arg::Kind::NullText; }
long Call::Int(size_t i) const { return i < args.size() ? args[i].number : 0; }
VARTYPE Call::Vt(size_t i) const { return i < args.size() ? args[i].vt : static_cast<VARTYPE>(VT_EMPTY); }

// Gives for example "IVSSItem::get_Items($/src, false)"; an item of version 3 shows as "$/src;3".
std::wstring Call::ToString() const {
    std::wstring s = iface + L"::" + member + L"(" + target;
    if (itemVersion) s += L";" + std::to_wstring(itemVersion);
    for (const Arg& a : args) s += L", " + a.ToString();
    return s + L")";
}

// Replaces the state but adds to the users, so chained calls can list several people. A null user
// leaves the list alone.
Node& Node::CheckedOut(long state, const wchar_t* user) {
    checkedOut = state;
    if (user) checkoutUsers.push_back(user);
    return *this;
}

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    // The first call only measures. The length is passed explicitly, so n does not include a
    // terminator; a failed conversion gives an empty string.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// ------------------------------------------------------------------ FakeVss

FakeVss::FakeVss()
    : state_(std::make_shared<State>()), defaultUser(state_->defaultUser), defaultIni(state_->defaultIni),
      clearErrorOnSuccess(state_->clearErrorOnSuccess), onCall(state_->onCall) {
    // The root is put in by hand, because Ensure stops its recursion at this entry and could not
    // create it.
    std::unique_ptr<Node> root(new Node);
    root->spec = L"$/";
    root->type = VSSITEM_PROJECT;
    // Taken before the move into the map, which keeps the node at the same address.
    state_->root = root.get();
    state_->nodes[L"$/"] = std::move(root);
}

FakeVss::~FakeVss() {
    // A callback may hold references to the test's locals; objects that
    // outlive the double must not run it.
    state_->onCall = nullptr;
}

// Project and File create what is missing, parents included, and otherwise return the existing
// node, so tests can call them again to change it. The reference stays valid as long as the State
// lives.
Node& FakeVss::Project(const wchar_t* spec) { return Ensure(*state_, spec, VSSITEM_PROJECT); }
Node& FakeVss::File(const wchar_t* spec) { return Ensure(*state_, spec, VSSITEM_FILE); }
Node& FakeVss::Root() { return *state_->root; }
Node* FakeVss::Find(const wchar_t* spec) { return Lookup(*state_, spec); }
Node& FakeVss::At(const wchar_t* spec) {
    Node* n = Lookup(*state_, spec);
    if (!n) {
        // Fails the test but returns the root, so the caller has a usable node and the test can
        // run on to report more.
        ADD_FAILURE() << "FakeVss has no item " << Utf8(spec);
        return *state_->root;
    }
    return *n;
}

FakeVss& FakeVss::AddUser(const wchar_t* name, const wchar_t* password) {
    // A null password is stored as an empty one, which matches both a null and an empty password
    // given to Open.
    state_->users.push_back(User{name, password ? password : L""});
    return *this;
}
FakeVss& FakeVss::CheckPasswords(bool check) {
    state_->checkPasswords = check;
    return *this;
}
void FakeVss::SetCurrentProject(const wchar_t* user, const wchar_t* project) {
    // Lower case like the key FakeDatabase uses, or the two would not find each other's entries.
    state_->currentProject[Lower(user)] = project;
}
std::wstring FakeVss::CurrentProject(const wchar_t* user) const {
    auto it = state_->currentProject.find(Lower(user));
    return it == state_->currentProject.end() ? L"$/" : it->second;
}

// A new object already carries the creator's reference, so the pointer adopts it.
tk::ComPtr<IVSSDatabase> FakeVss::NewDatabase() { return tk::ComPtr<IVSSDatabase>::Adopt(new FakeDatabase(state_)); }
tk::ComPtr<IVSSItem> FakeVss::NewItem(const wchar_t* spec) {
    return tk::ComPtr<IVSSItem>::Adopt(MakeItem(state_, &At(spec), 0));
}
tk::ComPtr<IClassFactory> FakeVss::NewFactory() { return tk::ComPtr<IClassFactory>::Adopt(new FakeFactory(state_)); }
// Counts every kind of fake object, enumerators and factories included; LiveDatabases counts
// databases alone.
long FakeVss::LiveObjects() const { return state_->live; }
long FakeVss::LiveDatabases() const { return state_->liveDatabases; }
long FakeVss::DatabasesCreated() const { return state_->databasesCreated; }

// Returns the stored fault so that the test can narrow it down with target, skip, times or a
// value. The reference survives further faults but not ClearFaults.
Fault& FakeVss::Fail(const wchar_t* member, HRESULT status) {
    Fault f;
    f.member = member;
    f.status = status;
    state_->faults.push_back(f);
    return state_->faults.back();
}
Fault& FakeVss::MissingOut(const wchar_t* member) {
    // With S_OK as the fault's status the member returns success before it fills its result, so a
    // string or interface out-value stays null.
    Fault& f = Fail(member, S_OK);
    f.missingOut = true;
    return f;
}
void FakeVss::ClearFaults() { state_->faults.clear(); }
FakeVss& FakeVss::TypeLibrary(const wchar_t* fileName) {
    state_->typeLibFile = fileName;
    // Drops the cached library, since otherwise an earlier one would go on being used. The file
    // name is looked up in the folder of the test program.
    state_->typeLib = nullptr;
    return *this;
}

const std::vector<Call>& FakeVss::Calls() const { return state_->calls; }
size_t FakeVss::CallCount() const { return state_->calls.size(); }
// Faulted calls count too, as they are logged before the fault applies.
size_t FakeVss::Count(const wchar_t* member, const wchar_t* target) const {
    return static_cast<size_t>(std::count_if(state_->calls.begin(), state_->calls.end(),
                                             [&](const Call& c) { return CallMatches(c, member, target); }));
}
// Searches from the end. The pointer leads into the log and is good until the next call is logged
// or the log is cleared.
const Call* FakeVss::Last(const wchar_t* member, const wchar_t* target) const {
    for (auto it = state_->calls.rbegin(); it != state_->calls.rend(); ++it)
        if (CallMatches(*it, member, target)) return &*it;
    return nullptr;
}
// Gives copies, which stay valid when the log grows or is cleared, unlike the results of Calls and
// Last.
std::vector<Call> FakeVss::CallsOf(const wchar_t* member, const wchar_t* target) const {
    std::vector<Call> out;
    for (const Call& c : state_->calls)
        if (CallMatches(c, member, target)) out.push_back(c);
    return out;
}
void FakeVss::ClearCalls() { state_->calls.clear(); }
std::wstring FakeVss::Dump() const {
    std::wstring s;
    for (const Call& c : state_->calls) s += c.ToString() + L"\n";
    return s;
}
std::string FakeVss::DumpUtf8() const { return Utf8(Dump()); }

// ------------------------------------------------------------ FakeVssServer

namespace {
// The stand-in server's class (coclass VSSDatabase of sourcesafe.idl).
const CLSID kStandInClsid = {0xD045A880, 0x2B51, 0x458F, {0x81, 0x80, 0x58, 0xB9, 0xE3, 0x61, 0x88, 0x3F}};

// Writes the class id as the default value of the ProgID's CLSID key for the whole machine, which
// needs the rights to do so. The entry stays after the test; nothing here removes it.
HRESULT RegisterProgId() {
    wchar_t text[64] = L"";
    StringFromGUID2(kStandInClsid, text, 64);
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\SourceSafe\\CLSID", 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
    // The size is in bytes and includes the terminator, as REG_SZ requires.
    rc = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return HRESULT_FROM_WIN32(rc);
}
} // namespace

FakeVssServer::FakeVssServer(FakeVss& vss) {
    CLSID clsid;
    // A class id already registered for the ProgID is used as it is; our own is written only when
    // the lookup fails, and then the lookup is repeated. COM must be initialised on this thread by
    // the caller.
    status_ = CLSIDFromProgID(L"SourceSafe", &clsid);
    if (FAILED(status_) && SUCCEEDED(RegisterProgId())) status_ = CLSIDFromProgID(L"SourceSafe", &clsid);
    if (FAILED(status_)) {
        ADD_FAILURE() << "ProgID SourceSafe unavailable: 0x" << std::hex << status_;
        return;
    }
    tk::ComPtr<IClassFactory> factory = vss.NewFactory();
    // From here on, creating the ProgID's class in this process reaches the fake factory instead
    // of a server from the registry. MULTIPLEUSE lets one registration serve any number of
    // creations. COM holds its own reference, so the local one may go.
    status_ = CoRegisterClassObject(clsid, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
    if (FAILED(status_)) {
        // Zero tells the destructor that there is nothing to revoke.
        cookie_ = 0;
        ADD_FAILURE() << "CoRegisterClassObject failed: 0x" << std::hex << status_;
    }
}

FakeVssServer::~FakeVssServer() {
    // Drops COM's reference to the factory, which counts in LiveObjects until then. It must run
    // while COM is still initialised.
    if (cookie_) CoRevokeClassObject(cookie_);
}

bool TakeErrorDescription(std::wstring* description) {
    IErrorInfo* info = nullptr;
    HRESULT hr = GetErrorInfo(0, &info);
    // Compared with S_OK and not tested with FAILED, because GetErrorInfo answers S_FALSE, a
    // success code, when there is no error object. Reading it also removes it from the thread, so
    // a second call gives false.
    if (hr != S_OK || !info) {
        if (info) info->Release();
        return false;
    }
    BSTR text = nullptr;
    info->GetDescription(&text);
    // An error object without a text still gives true, with an empty description.
    if (description) *description = FromBstr(text);
    SysFreeString(text);
    info->Release();
    return true;
}

// Lets a test plant an error object on this thread, for instance a stale one from before the call
// under test.
void SetErrorDescription(const wchar_t* description) { LeaveErrorObject(description, IID_IVSSDatabase); }

} // namespace fake
