// The check at connect that the server's members sit where Korvane calls
// them: the table against our own type library, the real stand-in server, a
// server built from the same sources with two members swapped, reshaped type
// libraries served by the test double, and a server without type information.
#include <windows.h>
#include <commctrl.h>
#include <oleauto.h>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <gtest/gtest.h>
#include "settings/SettingsStore.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/FakeVss.h"
#include "tests/support/Programs.h"
#include "tests/support/SettingsKeyLock.h"
#include "tests/support/TempFolder.h"
#include "ui/MainDialog.h"
#include "ui/MainDialogIds.h"
#include "vss/LoginDialogIds.h"
#include "vss/ServerShape.h"
#include "vss/VssConnection.h"

using namespace fake;

namespace {

// Gives the test program's folder with its trailing backslash, so a file name can be appended
// directly. Without a backslash in the path, rfind gives npos, npos + 1 wraps to 0 and the result
// is empty.
std::wstring BinFolder() {
    wchar_t path[MAX_PATH] = L"";
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.rfind(L'\\') + 1);
}

bool Contains(const std::wstring& text, const std::wstring& part) {
    return text.find(part) != std::wstring::npos;
}

// --------------------------------------------- our own type library, read here

// Names without letter case: a type library keeps one spelling of a name for
// all its interfaces ("UserName" and "Username").
std::wstring Lower(std::wstring s) {
    // Works in place on the by-value copy. For an empty string the length passed is 0, so nothing
    // is written.
    CharLowerBuffW(&s[0], static_cast<DWORD>(s.size()));
    return s;
}

// One vtable member in a form that both Korvane's table and a type library can be turned into, so
// the two can be compared as sets. `slot` counts pointers from the start of the vtable, and
// `result` names the interface handed back, or is empty when the member returns none.
struct Row {
    std::wstring iface, name;
    int kind, slot, params;
    std::wstring result;
    // Compares all six fields, so the set treats two rows as the same only when they agree in
    // everything. With `slot` left out, for example, a moved member would still be found and the
    // comparison would pass.
    bool operator<(const Row& o) const {
        return std::tie(iface, name, kind, slot, params, result) <
               std::tie(o.iface, o.name, o.kind, o.slot, o.params, o.result);
    }
};

std::string Text(const Row& r) {
    return Utf8(r.iface + L"::" + r.name + L" kind " + std::to_wstring(r.kind) + L" slot " + std::to_wstring(r.slot) +
                L" params " + std::to_wstring(r.params) + L" result " + r.result);
}

// GetDocumentation hands over a BSTR that the caller must free. On failure `name` stays null,
// which gives an empty text, and SysFreeString accepts null.
std::wstring TypeName(ITypeInfo* info) {
    BSTR name = nullptr;
    info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
    std::wstring text = name ? name : L"";
    SysFreeString(name);
    return text;
}

// Every member of the interfaces of sourcesafe.dll's own type library, as
// its vtable view describes it.
std::set<Row> RowsOfOurLibrary() {
    std::set<Row> rows;
    tk::ComPtr<ITypeLib> library;
    const std::wstring dll = BinFolder() + L"sourcesafe.dll";
    // REGKIND_NONE reads the library without registering it, so the test leaves the registry
    // alone. ASSERT cannot be used in a function that returns a value, so each EXPECT here is
    // followed by its own check for null.
    EXPECT_EQ(S_OK, LoadTypeLibEx(dll.c_str(), REGKIND_NONE, library.Put()));
    if (!library) return rows;
    const IID* ids[] = {&IID_IVSSDatabase, &IID_IVSSItem,     &IID_IVSSItems,  &IID_IVSSCheckouts,
                        &IID_IVSSCheckout, &IID_IVSSVersions, &IID_IVSSVersion};
    for (const IID* iid : ids) {
        tk::ComPtr<ITypeInfo> dispatch, info;
        // For a dual interface this gives the dispatch view, which hides the HRESULT and the
        // retval parameter. The vtable view has to be fetched from it in the next steps.
        EXPECT_EQ(S_OK, library->GetTypeInfoOfGuid(*iid, dispatch.Put()));
        if (!dispatch) continue;
        HREFTYPE ref = 0;
        // Index -1 is the documented way from the dispatch view of a dual interface to its vtable
        // view. The check for TKIND_INTERFACE below confirms that the right one arrived.
        EXPECT_EQ(S_OK, dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref));
        EXPECT_EQ(S_OK, dispatch->GetRefTypeInfo(ref, info.Put()));
        if (!info) continue;
        TYPEATTR* attr = nullptr;
        EXPECT_EQ(S_OK, info->GetTypeAttr(&attr));
        if (!attr) continue;
        EXPECT_EQ(TKIND_INTERFACE, attr->typekind);
        const std::wstring iface = TypeName(info.Get());
        // In the vtable view cFuncs counts the interface's own members, so those inherited from
        // IUnknown and IDispatch do not appear as rows.
        for (UINT i = 0; i < attr->cFuncs; ++i) {
            FUNCDESC* desc = nullptr;
            EXPECT_EQ(S_OK, info->GetFuncDesc(i, &desc));
            if (!desc) continue;
            BSTR name = nullptr;
            UINT count = 0;
            info->GetNames(desc->memid, &name, 1, &count);
            // oVft is a byte offset, so dividing by the pointer size gives the slot in both 32-bit
            // and 64-bit builds: 28 / 4 and 56 / 8 are both 7. Slot 7 is the first one after the
            // three members of IUnknown and the four of IDispatch.
            Row row{iface, Lower(name ? name : L""), desc->invkind, desc->oVft / static_cast<int>(sizeof(void*)),
                    desc->cParams, L""};
            SysFreeString(name);
            // A property or method returns its value through its last parameter, so only that one
            // is examined for the result.
            if (desc->cParams > 0) {
                const TYPEDESC& t = desc->lprgelemdescParam[desc->cParams - 1].tdesc;
                // An interface result has the type T**, a pointer to a pointer to a user-defined
                // type. A BSTR* stops at the second test and leaves `result` empty. The order
                // matters: lptdesc is only valid once vt is known to be VT_PTR.
                if (t.vt == VT_PTR && t.lptdesc->vt == VT_PTR && t.lptdesc->lptdesc->vt == VT_USERDEFINED) {
                    tk::ComPtr<ITypeInfo> result;
                    // An hreftype has meaning only within the type description it came from, so it
                    // is resolved through `info`.
                    info->GetRefTypeInfo(t.lptdesc->lptdesc->hreftype, result.Put());
                    if (result) row.result = TypeName(result.Get());
                }
            }
            rows.insert(row);
            // `t` points into `desc`, so the description may be released only after the row has
            // been filled; the row holds copies.
            info->ReleaseFuncDesc(desc);
        }
        info->ReleaseTypeAttr(attr);
    }
    return rows;
}

// ----------------------------- calls that reach sourcesafe_swapped.dll's members

// Every member of the server ends in SetErrorInfo: it clears the thread's
// error object when it succeeds and leaves one when it fails. Counting the
// calls of the swapped DLL's import counts the calls of its members; its
// IUnknown and IDispatch answer without it.
LONG g_swappedCalls = 0;
typedef HRESULT(WINAPI* SetErrorInfoFunction)(ULONG, IErrorInfo*);
// The address that stood in the import before the counter took its place. Null means that nothing
// has been replaced yet, which SwappedServer uses to do it once per process.
SetErrorInfoFunction g_realSetErrorInfo = nullptr;

// Stands in the import slot, so it must keep SetErrorInfo's exact signature and calling
// convention. It passes both arguments on, so the error object is set or cleared as it would be
// without the count.
HRESULT WINAPI CountingSetErrorInfo(ULONG reserved, IErrorInfo* info) {
    InterlockedIncrement(&g_swappedCalls);
    return g_realSetErrorInfo(reserved, info);
}

// Points `module`'s import of `dll`!`function` at `replacement`; gives the
// address it had, or 0 when the module does not import it.
ULONG_PTR ReplaceImport(HMODULE module, const char* dll, const char* function, ULONG_PTR replacement) {
    // A module handle is the address where the image is mapped. The offsets in its headers are
    // relative to that address, hence the additions to `base` throughout.
    BYTE* base = reinterpret_cast<BYTE*>(module);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress) return 0;
    // The array of descriptors carries no count; an entry whose Name is 0 ends it.
    for (const IMAGE_IMPORT_DESCRIPTOR* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         d->Name; ++d) {
        // DLL names are compared without letter case, because a linker may record any spelling.
        // Function names below are compared with case, as exports are.
        if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
        // Two arrays that run in parallel: this one still holds the names, while the loader has
        // overwritten the one at FirstThunk with addresses. They must advance together, since the
        // name at index i belongs to the address at index i.
        const IMAGE_THUNK_DATA* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An entry imported by ordinal holds a number instead of an offset to a name, so
            // following it would read at a meaningless address.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const IMAGE_IMPORT_BY_NAME* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            DWORD old = 0;
            // The page with the addresses may be read-only once the module is loaded, so it is
            // made writable for this one store and gets its former protection back afterwards.
            if (!VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &old)) return 0;
            const ULONG_PTR previous = slots->u1.Function;
            slots->u1.Function = replacement;
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), old, &old);
            return previous;
        }
    }
    return 0;
}

// sourcesafe_swapped.dll behind the ProgID "SourceSafe" for one test, its
// member calls counted.
class SwappedServer {
public:
    // Loads the DLL, puts the counter in place, registers the class object and then zeroes the
    // count. If the DLL, the factory or the registration fails, cookie_ stays 0, so tests must
    // check Registered() before relying on the swap.
    SwappedServer() {
        path_ = BinFolder() + L"sourcesafe_swapped.dll";
        module_ = LoadLibraryW(path_.c_str());
        if (!module_) {
            ADD_FAILURE() << "cannot load " << Utf8(path_) << ": " << GetLastError();
            return;
        }
        // The replaced import stays in the loaded DLL after this object is gone. Replacing it a
        // second time would return CountingSetErrorInfo's own address as the real one, and the
        // counter would then call itself without end.
        if (!g_realSetErrorInfo) {
            g_realSetErrorInfo = reinterpret_cast<SetErrorInfoFunction>(
                ReplaceImport(module_, "ole32.dll", "SetErrorInfo", reinterpret_cast<ULONG_PTR>(&CountingSetErrorInfo)));
            if (!g_realSetErrorInfo) ADD_FAILURE() << "the swapped server imports no SetErrorInfo";
        }
        EXPECT_EQ(S_OK, CLSIDFromProgID(L"SourceSafe", &clsid_));
        tk::ComPtr<IClassFactory> factory = Factory();
        if (!factory) return;
        // COM looks at class objects registered in the process before it turns to the registry.
        // CoCreateInstance for this CLSID therefore reaches the swapped DLL, with no change to the
        // registered server.
        EXPECT_EQ(S_OK, CoRegisterClassObject(clsid_, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                              &cookie_));
        // Zeroed last, so that whatever the set-up itself caused is not counted against the test.
        g_swappedCalls = 0;
    }
    // Kept loaded: its import stays counted for the next test.
    ~SwappedServer() { Revoke(); }
    SwappedServer(const SwappedServer&) = delete;
    SwappedServer& operator=(const SwappedServer&) = delete;

    // May be called more than once: a test revokes early to check CanUnload, and the destructor
    // calls it again, when the zero cookie makes it do nothing.
    void Revoke() {
        if (cookie_) CoRevokeClassObject(cookie_);
        cookie_ = 0;
    }
    bool Registered() const { return cookie_ != 0; }
    const std::wstring& Path() const { return path_; }
    LONG MemberCalls() const { return g_swappedCalls; }
    // Asks the DLL directly through its export instead of through COM, so it still works after
    // Revoke, when COM would no longer find the swapped server. A failure is reported here and a
    // null factory returned, which callers have to check.
    tk::ComPtr<IClassFactory> Factory() const {
        typedef HRESULT(STDAPICALLTYPE * GetClassObject)(REFCLSID, REFIID, void**);
        GetClassObject get = module_ ? reinterpret_cast<GetClassObject>(reinterpret_cast<void (*)()>(
                                           GetProcAddress(module_, "DllGetClassObject")))
                                     : nullptr;
        tk::ComPtr<IClassFactory> factory;
        if (!get || get(clsid_, IID_IClassFactory, reinterpret_cast<void**>(factory.Put())) != S_OK)
            ADD_FAILURE() << "no class factory from the swapped server";
        return factory;
    }
    // S_OK when none of its objects (its class factory included) is alive.
    HRESULT CanUnload() const {
        // COM holds a reference to the class factory while it is registered, so call Revoke first.
        // Otherwise the factory alone keeps the answer from being S_OK.
        typedef HRESULT(STDAPICALLTYPE * CanUnloadNow)();
        CanUnloadNow can = reinterpret_cast<CanUnloadNow>(GetProcAddress(module_, "DllCanUnloadNow"));
        return can ? can() : E_NOTIMPL;
    }

private:
    std::wstring path_;
    HMODULE module_ = nullptr;
    CLSID clsid_ = {};
    DWORD cookie_ = 0;
};

// A database of the stand-in server in a folder of its own.
class DemoDatabase {
public:
    // GetTempPathW's result ends in a backslash, so the name is appended directly. Process id and
    // tick count keep apart the folders of parallel runs and of tests that follow one another. The
    // path is quoted in the command, as a temporary folder may contain spaces.
    DemoDatabase() {
        wchar_t temp[MAX_PATH] = L"";
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"korvane-shape-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                  std::to_wstring(GetTickCount());
        EXPECT_EQ(0, testsupport::RunProgram(L"vssdb.exe demo \"" + folder_ + L"\" --iterations 10000", "", 60000));
    }
    // Deletes the folder. The tests declare the database before the connection or window that uses
    // it, so it is destroyed after them and no open file stands in the way.
    ~DemoDatabase() { testsupport::RemoveTree(folder_); }
    const std::wstring& Folder() const { return folder_; }
    DemoDatabase(const DemoDatabase&) = delete;
    DemoDatabase& operator=(const DemoDatabase&) = delete;
    std::wstring Ini() const { return folder_ + L"\\srcsafe.ini"; }
private:
    std::wstring folder_;
};

// An object that describes itself only through IProvideClassInfo, with the
// class of a type library file beside the test program; as a proxy of an
// out-of-process server does, it may answer IMultiQI too. Lives on the stack.
class ClassInfoOnly : public IProvideClassInfo, public IMultiQI {
public:
    ClassInfoOnly(const wchar_t* file, bool proxy) : file_(BinFolder() + file), proxy_(proxy) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        // Both base classes bring an IUnknown of their own. COM requires one and the same pointer
        // for IUnknown on every request, so the IProvideClassInfo side is always given.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IProvideClassInfo))
            *out = static_cast<IProvideClassInfo*>(this);
        else if (proxy_ && IsEqualIID(iid, IID_IMultiQI))
            *out = static_cast<IMultiQI*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    // The counts are fixed because the object lives on the stack and is never deleted through
    // Release. Whoever receives a pointer must be done with it before the object goes out of
    // scope.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // Loads the file and looks up its class by the id CLSID_VSSDatabase, so the library must
    // contain a class with that id. On failure the caller gets the error code and a null pointer.
    HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override {
        *info = nullptr;
        tk::ComPtr<ITypeLib> library;
        HRESULT hr = LoadTypeLibEx(file_.c_str(), REGKIND_NONE, library.Put());
        return FAILED(hr) ? hr : library->GetTypeInfoOfGuid(CLSID_VSSDatabase, info);
    }
    // Not meant to do any work: for a proxy it is the answer to QueryInterface for IMultiQI that
    // counts.
    HRESULT STDMETHODCALLTYPE QueryMultipleInterfaces(ULONG, MULTI_QI*) override { return E_NOTIMPL; }
private:
    std::wstring file_;
    bool proxy_;
};

std::wstring RegisteredServer() {
    wchar_t id[40] = L"", path[MAX_PATH * 2] = L"";
    StringFromGUID2(CLSID_VSSDatabase, id, 40);
    DWORD size = sizeof(path);
    RegGetValueW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + id + L"\\InprocServer32").c_str(), nullptr,
                 RRF_RT_REG_SZ, nullptr, path, &size);
    return path;
}

// Open on a connection whose check fails: one information box; its text.
std::wstring RefusedOpen(VssConnection& connection, const wchar_t* ini) {
    DialogDriver d;
    d.ExpectBox(L"Korvane", nullptr);
    EXPECT_FALSE(connection.Open(nullptr, nullptr, ini));
    EXPECT_TRUE(d.Verify());
    return d.Seen().empty() ? std::wstring() : d.Seen()[0].text;
}

} // namespace

TEST(ServerShapeTest, TheTableIsEveryMemberOfOurTypeLibraryAtItsSlot) {
    std::set<Row> expected;
    for (const ServerMember& m : ServerMembers())
        expected.insert(Row{m.iface, Lower(m.name), m.kind, m.slot, m.params, m.result ? m.result : L""});
    // A set drops repeated rows, so two identical entries in the table would make its size smaller
    // than the table's count.
    EXPECT_EQ(ServerMembers().count, expected.size()) << "a member listed twice";
    const std::set<Row> ours = RowsOfOurLibrary();
    ASSERT_FALSE(ours.empty());
    // Both directions are needed. This loop finds library members that the table lacks or
    // describes differently, the next one finds table entries that the library does not have. A
    // member at another slot is reported by both, once with each slot.
    for (const Row& r : ours) EXPECT_EQ(1u, expected.count(r)) << "not in the table as in the IDL: " << Text(r);
    for (const Row& r : expected) EXPECT_EQ(1u, ours.count(r)) << "not in the IDL as in the table: " << Text(r);
}

TEST(ServerShapeTest, MemberNamesAreTheHeadersNames) {
    const struct {
        const wchar_t* iface;
        const wchar_t* name;
        INVOKEKIND kind;
        const wchar_t* text;
    } cases[] = {
        {L"IVSSItem", L"Spec", INVOKE_PROPERTYGET, L"IVSSItem::get_Spec"},
        {L"IVSSDatabase", L"CurrentProject", INVOKE_PROPERTYPUT, L"IVSSDatabase::put_CurrentProject"},
        {L"IVSSVersions", L"_NewEnum", INVOKE_FUNC, L"IVSSVersions::_NewEnum"},
    };
    for (const auto& c : cases) {
        // Slot 7 and one parameter are the same in all cases, so the expected text can depend only
        // on interface, name and kind. A property get adds "get_", a property put "put_", and a
        // method adds nothing.
        const ServerMember m{c.iface, c.name, c.kind, 7, 1, nullptr};
        EXPECT_EQ(c.text, std::wstring(ServerMemberName(m)));
    }
}

TEST(ServerShapeTest, TheRealStandInServerPasses) {
    CLSID clsid = {};
    ASSERT_EQ(S_OK, CLSIDFromProgID(L"SourceSafe", &clsid)) << "the stand-in server is not registered";
    tk::ComPtr<IUnknown> database;
    ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVSSDatabase,
                                     reinterpret_cast<void**>(database.Put())));
    // An empty text is CheckServerShape's way of saying that the layout fits.
    EXPECT_EQ(L"", std::wstring(CheckServerShape(database.Get(), clsid)));

    DemoDatabase demo;
    DialogDriver d;                               // any box fails the test
    VssConnection connection;
    // The same check runs again inside Open, this time as part of a real connection to a real
    // database.
    EXPECT_TRUE(connection.Open(nullptr, nullptr, demo.Ini().c_str()));
    EXPECT_TRUE(connection.SelectProject(nullptr));
    EXPECT_FALSE(TakeErrorDescription());
}

// Runs a refused connection, checks that no server member was called and no object is held, and
// finally makes one direct call to prove that the counter works at all.
TEST(ServerShapeTest, TheSwappedServerIsNamedWithItsMembersAndNeverCalled) {
    DemoDatabase demo;
    SwappedServer swapped;
    ASSERT_TRUE(swapped.Registered());
    VssConnection connection;
    const std::wstring text = RefusedOpen(connection, demo.Ini().c_str());
    // In the swapped DLL Name sits at slot 7 and Spec at slot 8, so a call meant for get_Spec
    // would land in get_Name. Both members are out of place, and the message has to name both.
    EXPECT_TRUE(Contains(text, L"IVSSItem::get_Spec is at slot 8, Korvane calls slot 7")) << Utf8(text);
    EXPECT_TRUE(Contains(text, L"IVSSItem::get_Name is at slot 7, Korvane calls slot 8")) << Utf8(text);
    EXPECT_TRUE(Contains(text, swapped.Path())) << Utf8(text);
    // Only IVSSItem was rearranged, so no member of the database interface may be reported.
    EXPECT_FALSE(Contains(text, L"IVSSDatabase::")) << Utf8(text);
    EXPECT_FALSE(connection.IsOpened());
    EXPECT_FALSE(connection.Database());          // as when no server could be created
    EXPECT_EQ(0, swapped.MemberCalls());
    // The registration keeps the class factory alive, so it has to go before CanUnload can tell
    // whether the connection released its own objects.
    swapped.Revoke();
    EXPECT_EQ(S_OK, swapped.CanUnload()) << "an object of the swapped server is still held";
    // Afterwards everything fails quietly, as without a server.
    {
        DialogDriver quiet;
        EXPECT_FALSE(connection.SelectProject(nullptr));
        EXPECT_EQ(L"", std::wstring(connection.UserName()));
    }
    EXPECT_EQ(0, swapped.MemberCalls());
    EXPECT_FALSE(TakeErrorDescription());

    // The count sees a call: the swapped server's Open (its IVSSDatabase is
    // laid out as ours) works on the same database.
    tk::ComPtr<IVSSDatabase> direct;
    // The class object has been revoked, so CoCreateInstance would not give the swapped server any
    // more. Its factory is taken straight from the DLL, which is still loaded.
    tk::ComPtr<IClassFactory> factory = swapped.Factory();
    ASSERT_TRUE(factory);
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IVSSDatabase, reinterpret_cast<void**>(direct.Put())));
    EXPECT_EQ(S_OK, direct->Open(tk::BStr(demo.Ini().c_str()).Get(), nullptr, nullptr));
    // Without this, a counter that never moved would satisfy the zero checks above just as well.
    EXPECT_EQ(1, swapped.MemberCalls());
}

TEST(ServerShapeTest, ReshapedTypeLibrariesNameTheMemberOutOfPlace) {
    const struct {
        const wchar_t* file;
        const wchar_t* problem;     // null: the layout fits
    } cases[] = {
        {L"shape-swapped.tlb", L"IVSSItem::get_Spec is at slot 8, Korvane calls slot 7"},
        {L"shape-missing.tlb", L"IVSSItem::Label is missing"},
        {L"shape-arguments.tlb", L"IVSSItem::Checkout takes 4 arguments, Korvane passes 3"},
        {L"shape-kind.tlb", L"IVSSDatabase::get_UserName is a method, Korvane calls a property get"},
        {L"shape-deep.tlb", L"IVSSVersion::get_Date is at slot 10, Korvane calls slot 9"},
        {L"shape-newid.tlb", nullptr},   // another id for IVSSItem, reached as get_VSSItem's result
        {L"sourcesafe.dll", nullptr},
    };
    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.file));
        // A new double for each case, so the call counts below start from zero.
        FakeVss vss;
        vss.TypeLibrary(c.file);
        FakeVssServer server(vss);
        ASSERT_TRUE(server.Installed());
        VssConnection connection;
        if (!c.problem) {
            // No box is expected here, so one that appears counts against the case.
            DialogDriver d;
            EXPECT_TRUE(connection.Open(nullptr, nullptr, nullptr));
            continue;
        }
        const std::wstring text = RefusedOpen(connection, nullptr);
        EXPECT_TRUE(Contains(text, c.problem)) << Utf8(text);
        EXPECT_TRUE(Contains(text, self)) << Utf8(text);     // the double lives in the test program
        // The refusal has to come before the first call through the vtable; Open would be that
        // call.
        EXPECT_EQ(0u, vss.Count(L"Open")) << vss.DumpUtf8();
        EXPECT_EQ(2u, vss.CallCount()) << vss.DumpUtf8();    // CreateInstance and GetTypeInfo only
        // The refused object must be released at once, while the connection itself is still alive.
        EXPECT_EQ(0, vss.LiveDatabases());
    }
}

// Covers three ways for GetTypeInfo to yield nothing: a plain error code, an error with a
// description, and success with no pointer handed back. The last one shows that the return code
// alone is not enough to go by.
TEST(ServerShapeTest, AServerWithoutTypeInformationIsRefusedWithItsMessage) {
    const struct {
        const char* name;
        std::function<void(FakeVss&)> fault;
    } cases[] = {
        {"not implemented", [](FakeVss& v) { v.Fail(L"GetTypeInfo", E_NOTIMPL); }},
        {"with a description", [](FakeVss& v) { v.Fail(L"GetTypeInfo").Describe(L"no library here"); }},
        {"success without one", [](FakeVss& v) { v.MissingOut(L"GetTypeInfo"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeVss vss;
        c.fault(vss);
        FakeVssServer server(vss);
        ASSERT_TRUE(server.Installed());
        VssConnection connection;
        // Planted so that the check at the end shows a refusal clears an old description too, and
        // does not leave it to be reported by a later call.
        SetErrorDescription(L"left over from an earlier call");
        const std::wstring text = RefusedOpen(connection, L"D:\\db\\srcsafe.ini");
        EXPECT_TRUE(Contains(text, L"gives no type information for IVSSDatabase")) << Utf8(text);
        // The server's own words are left out in favour of Korvane's message, even when the server
        // supplied a description.
        EXPECT_FALSE(Contains(text, L"no library here")) << Utf8(text);
        EXPECT_FALSE(connection.Database());
        EXPECT_EQ(0u, vss.Count(L"Open"));
        // Asked once and not tried again after the failure.
        EXPECT_EQ(1u, vss.Count(L"GetTypeInfo"));
        EXPECT_EQ(0, vss.LiveDatabases());
        EXPECT_FALSE(TakeErrorDescription()) << "nothing stays pending";
    }
}

TEST(ServerShapeTest, TheMainWindowRunsWithoutTheSwappedServerAsWithoutAnyServer) {
    testing_support::SettingsKeyLock lock;
    ASSERT_TRUE(lock.Held());
    DemoDatabase demo;
    // Points the default database at a real demo folder, so that a missing database is not what
    // makes the start-up fail.
    ASSERT_TRUE(SetEnvironmentVariableW(L"SSDIR", demo.Folder().c_str()));
    SettingsStore::Prepare();
    SwappedServer swapped;
    ASSERT_TRUE(swapped.Registered());
    DialogDriver driver(60000);
    // Start-up: the refusal once; then the project cannot be selected and
    // nothing more is said, as when no server can be created.
    driver.ExpectBox(L"Korvane", nullptr);
    std::unique_ptr<MainDialog> window(new MainDialog);
    HWND dialog = window->Create(nullptr);
    ASSERT_NE(nullptr, dialog);
    driver.Ignore(dialog);
    PumpFor(50);
    // Exactly one box: the project that cannot be selected afterwards must not add a second.
    ASSERT_EQ(1u, driver.Seen().size());
    EXPECT_TRUE(Contains(driver.Seen()[0].text, L"IVSSItem::get_Spec")) << Utf8(driver.Seen()[0].text);
    EXPECT_EQ(L"", ItemText(dialog, IDC_MAIN_USERNAME));
    EXPECT_EQ(0u, TreeView_GetCount(GetDlgItem(dialog, IDC_MAIN_TREE)));

    // Login...: refused the same way; the dialog stays open.
    bool stillOpen = false;
    const std::wstring ini = demo.Ini();
    driver.ExpectDialog(L"Login", [&](HWND login) {
        SetDlgItemTextW(login, IDC_LOGIN_DATABASE, ini.c_str());
        Press(login, IDOK);
        stillOpen = IsWindow(login) && IsWindowVisible(login);
        Press(login, IDCANCEL);
    });
    // Expected after the dialog because it opens later, during the press of IDOK inside the
    // handler above.
    driver.ExpectBox(L"Korvane", nullptr);
    Press(dialog, IDC_MAIN_LOGIN);
    PumpFor(50);
    EXPECT_TRUE(stillOpen);
    // Entry 0 is the box from start-up, entry 1 the Login dialog and entry 2 the refusal shown
    // over it.
    ASSERT_EQ(3u, driver.Seen().size());
    EXPECT_TRUE(Contains(driver.Seen()[2].text, swapped.Path())) << Utf8(driver.Seen()[2].text);
    EXPECT_EQ(L"", ItemText(dialog, IDC_MAIN_USERNAME));
    DestroyWindow(dialog);
    window.reset();
    EXPECT_TRUE(driver.Verify());
    EXPECT_EQ(0, swapped.MemberCalls());
    SetEnvironmentVariableW(L"SSDIR", nullptr);
}

// Checks a server that offers no type information of its own interface, only a description of its
// class. The path then leads from the class to IVSSDatabase and on to the interfaces its members
// return, as the problems found in IVSSItem and IVSSVersion show.
TEST(ServerShapeTest, AClassDescriptionLeadsToTheDatabaseInterfaceByItsId) {
    const std::wstring registered = RegisteredServer();
    ASSERT_FALSE(registered.empty()) << "the stand-in server is not registered";
    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const struct {
        const wchar_t* file;
        bool proxy;
        const wchar_t* problem;     // null: the layout fits
        // An object living in this process is named by the test program's own file. One that
        // answers as a proxy is named by the registered server's file, since the proxy's code says
        // nothing about where the server is.
        std::wstring named;         // the file the message names
    } cases[] = {
        {L"sourcesafe.dll", false, nullptr, L""},
        {L"shape-swapped.tlb", false, L"IVSSItem::get_Spec is at slot 8, Korvane calls slot 7", self},
        {L"shape-deep.tlb", true, L"IVSSVersion::get_Date is at slot 10, Korvane calls slot 9", registered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.file));
        ClassInfoOnly object(c.file, c.proxy);
        // The object has two IUnknown bases, so the cast picks one; without it the conversion
        // would be ambiguous. The text is copied into a std::wstring for the comparisons below.
        const std::wstring text = CheckServerShape(static_cast<IProvideClassInfo*>(&object), CLSID_VSSDatabase).c_str();
        if (!c.problem) {
            EXPECT_EQ(L"", text);
            continue;
        }
        EXPECT_TRUE(Contains(text, c.problem)) << Utf8(text);
        // The colon after the path makes sure that the whole file name was matched and not just
        // its beginning.
        EXPECT_TRUE(Contains(text, L"server " + c.named + L":")) << Utf8(text);
    }
    EXPECT_FALSE(TakeErrorDescription());
}
