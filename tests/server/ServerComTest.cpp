// sourcesafe.dll through its vtables, as Korvane calls it: created by the
// ProgID "SourceSafe", on a real database in a temporary folder.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "ServerTestSupport.h"
#include "server/store/Store.h"

using namespace servertest;

namespace {

// Expected when a lookup names an item that does not exist. The tests compare these three statuses
// by exact value and check many other failures only for being negative.
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x8004D603L);
// Expected when a user checks out a file that somebody else already holds.
constexpr HRESULT kCheckedOut = static_cast<HRESULT>(0x8004D608L);
// Expected from an object that was never opened, and also from one whose latest Open failed.
constexpr HRESULT kNotOpen = static_cast<HRESULT>(0x8004D600L);

// A missing export comes through as a null pointer of the wanted type, so callers must test the
// result before calling it.
template <class Function>
Function ProcAddress(HMODULE module, const char* name) {
    // The step through void (*)() avoids the warning some compilers give for a direct cast between
    // unrelated function types. The wanted type must still match the export's real signature and
    // calling convention, since nothing checks it.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Adapts a std::function to the signature CreateThread wants. The pointer is borrowed, not owned,
// so the function object must outlive the thread's use of it.
DWORD WINAPI RunFunction(void* function) {
    (*static_cast<std::function<void()>*>(function))();
    return 0;
}

// The search is case-sensitive, which lets a test tell the stored spelling from the one that was
// typed: "Alice" is not found in a text that holds only "alice".
bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

// A failed call: negative status, an error object from "SourceSafe" for the
// interface, holding a description that names `mention`.
#define EXPECT_FAILURE_MENTIONING(call, iid, mention)                                              \
    do {                                                                                           \
        SetErrorInfo(0, nullptr);                                                                  \
        HRESULT hr_ = (call);                                                                      \
        EXPECT_LT(hr_, 0) << #call;                                                                \
        PendingError e_ = TakeError();                                                             \
        EXPECT_TRUE(e_.present) << #call << " left no error object";                               \
        EXPECT_EQ(L"SourceSafe", e_.source);                                                       \
        EXPECT_TRUE(IsEqualGUID(e_.guid, iid)) << #call;                                           \
        EXPECT_TRUE(Contains(e_.description, mention)) << #call << ": \"" << testing::PrintToString(e_.description) \
                                                       << "\" does not mention " << testing::PrintToString(std::wstring(mention)); \
    } while (0)

// A successful call leaves no error object, even when one was pending before.
#define EXPECT_SUCCESS_CLEARS(call)                                                                \
    do {                                                                                           \
        ICreateErrorInfo* c_ = nullptr;                                                            \
        IErrorInfo* i_ = nullptr;                                                                  \
        CreateErrorInfo(&c_);                                                                      \
        c_->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&i_));                         \
        SetErrorInfo(0, i_);                                                                       \
        i_->Release();                                                                             \
        c_->Release();                                                                             \
        EXPECT_EQ(S_OK, (call)) << #call;                                                          \
        EXPECT_FALSE(TakeError().present) << #call << " left an error object";                     \
    } while (0)

class ServerTest : public testing::Test {
protected:
    SampleDatabase sample;
    // Logs in anew at each call, so two calls give two separate sessions on the same database. The
    // result can be empty, which is why tests assert on it before use.
    tk::ComPtr<IVSSDatabase> Alice() { return OpenDatabase(sample.ini, L"Alice", L"alice-pw"); }
    tk::ComPtr<IVSSDatabase> Bob() { return OpenDatabase(sample.ini, L"Bob", L"bob-pw"); }
};

} // namespace

TEST(ServerRegistration, ProgIdLeadsToTheDatabaseClass) {
    CLSID clsid;
    // The test needs the DLL to be registered beforehand; it does not register anything itself. An
    // assertion is used because the class id would be meaningless after a failure.
    ASSERT_EQ(S_OK, CLSIDFromProgID(L"SourceSafe", &clsid)) << "sourcesafe.dll is not registered";
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_VSSDatabase));
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                     reinterpret_cast<void**>(&factory)));
    IUnknown* object = nullptr;
    // Any live COM object will do as the outer one here. It only has to be non-null, so that the
    // factory sees a request for aggregation.
    tk::ComPtr<IVSSDatabase> outer = CreateDatabase();
    ASSERT_TRUE(outer);
    // COM allows only IID_IUnknown to be asked for when aggregating. Using it here means that the
    // refusal can only be about aggregation and not about the requested interface.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(outer.Get(), IID_IUnknown,
                                                             reinterpret_cast<void**>(&object)));
    EXPECT_EQ(nullptr, object);
    factory->Release();
}

TEST(ServerRegistration, ObjectsAnswerTheirInterfaces) {
    tk::ComPtr<IVSSDatabase> database = CreateDatabase();
    ASSERT_TRUE(database);
    // Each successful QueryInterface adds a reference, which the loop gives back at once. The
    // assertion on the pointer comes first because Release through null would crash the test.
    for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_IVSSDatabase, &IID_ISupportErrorInfo}) {
        IUnknown* other = nullptr;
        EXPECT_EQ(S_OK, database->QueryInterface(*iid, reinterpret_cast<void**>(&other)));
        ASSERT_NE(nullptr, other);
        other->Release();
    }
    // Starts at a value that is neither null nor a real object, so the null check below proves
    // that the server wrote to the out parameter. With a null start, a server that left it alone
    // would pass too.
    IUnknown* none = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(E_NOINTERFACE, database->QueryInterface(IID_IVSSItem, reinterpret_cast<void**>(&none)));
    EXPECT_EQ(nullptr, none);
    ISupportErrorInfo* support = nullptr;
    database->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support));
    ASSERT_NE(nullptr, support);
    // S_OK means that the object sets error information for the interface, S_FALSE that it does
    // not. The database object answers for its own interface only, not for that of the items it
    // hands out.
    EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(IID_IVSSDatabase));
    EXPECT_EQ(S_FALSE, support->InterfaceSupportsErrorInfo(IID_IVSSItem));
    support->Release();

    // The dispatch side comes from the embedded type library.
    tk::ComPtr<IDispatch> dispatch;
    database->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.Put()));
    ASSERT_TRUE(dispatch);
    UINT count = 0;
    EXPECT_EQ(S_OK, dispatch->GetTypeInfoCount(&count));
    // GetTypeInfoCount gives 1 when an object offers type information and 0 when it offers none.
    EXPECT_EQ(1u, count);
    // Asked in lower case on purpose, since dispatch names are matched without regard to case. The
    // cast is needed because GetIDsOfNames takes non-const strings.
    LPOLESTR name = const_cast<LPOLESTR>(L"vssitem");
    DISPID id = 0;
    EXPECT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
    // The dispatch id is part of the interface that late-bound clients rely on, so the test fixes
    // its number and not merely that the name resolves.
    EXPECT_EQ(5, id);
}

// Works only if no object of the DLL is left alive in this process. A reference leaked by an
// earlier test would keep the last answer at S_FALSE and make this test fail.
TEST(ServerRegistration, DllCanUnloadNowFollowsLiveObjects) {
    tk::ComPtr<IVSSDatabase> database = CreateDatabase();
    ASSERT_TRUE(database);
    // GetModuleHandleW finds only modules that are already loaded and adds no reference. It must
    // therefore come after CreateDatabase, which brings the DLL in.
    HMODULE dll = GetModuleHandleW(L"sourcesafe.dll");
    ASSERT_NE(nullptr, dll);
    auto canUnload = ProcAddress<HRESULT(STDAPICALLTYPE*)()>(dll, "DllCanUnloadNow");
    ASSERT_NE(nullptr, canUnload);
    EXPECT_EQ(S_FALSE, canUnload());
    // Drops the only reference this test holds, so the answer has to change from S_FALSE to S_OK
    // between the two calls.
    database.Reset();
    EXPECT_EQ(S_OK, canUnload());
}

// The per-user registration, for Windows users without administrator rights
// (Wine's COM reads only machine-wide classes, so this one checks the keys).
TEST(ServerRegistration, PerUserRegistrationWritesAndRemovesItsKeys) {
    // The full path is kept because the registration is expected to write this same path into the
    // keys, where it is compared below.
    const std::wstring dllPath = ProgramFolder() + L"\\sourcesafe.dll";
    // Takes a reference of its own on the DLL, given back by FreeLibrary at the end, so the export
    // stays callable even while no COM object is alive.
    HMODULE dll = LoadLibraryW(dllPath.c_str());
    ASSERT_NE(nullptr, dll);
    auto install = ProcAddress<HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR)>(dll, "DllInstall");
    ASSERT_NE(nullptr, install);

    auto read = [](const wchar_t* key, const wchar_t* name) {
        wchar_t buffer[MAX_PATH] = {};
        // Leaves the last character of the zero-filled buffer out of the size on offer, so the
        // buffer ends with a NUL whatever is read.
        DWORD size = sizeof(buffer) - sizeof(wchar_t);
        if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
            return std::wstring(L"<none>");
        return std::wstring(buffer);
    };
    const std::wstring classKey = L"Software\\Classes\\CLSID\\{D045A880-2B51-458F-8180-58B9E361883F}";

    ASSERT_EQ(S_OK, install(TRUE, L"user"));
    EXPECT_EQ(L"{D045A880-2B51-458F-8180-58B9E361883F}", read(L"Software\\Classes\\SourceSafe\\CLSID", nullptr));
    // Paths are compared without regard to case, as Windows treats them, because the DLL may write
    // its path in another spelling than ProgramFolder gives.
    EXPECT_EQ(0, _wcsicmp(dllPath.c_str(), read((classKey + L"\\InprocServer32").c_str(), nullptr).c_str()));
    EXPECT_EQ(L"Apartment", read((classKey + L"\\InprocServer32").c_str(), L"ThreadingModel"));
    EXPECT_EQ(0, _wcsicmp(dllPath.c_str(),
                          read(L"Software\\Classes\\TypeLib\\{F945B935-C3AE-4615-AADA-07AA5F466168}\\1.0\\0\\win32",
                               nullptr).c_str()));
    // This is the well-known class of the OLE Automation marshaller, which builds proxies from a
    // registered type library. Without it an interface could not cross apartments in the way the
    // multithreaded test below needs.
    EXPECT_EQ(L"{00020424-0000-0000-C000-000000000046}",
              read(L"Software\\Classes\\Interface\\{783CD4E2-9D54-11CF-B8EE-00608CC9A71F}\\ProxyStubClsid32", nullptr));

    // Removal is checked at both ends, the ProgID and the class, since leaving either behind would
    // be a partial uninstall.
    ASSERT_EQ(S_OK, install(FALSE, L"user"));
    EXPECT_EQ(L"<none>", read(L"Software\\Classes\\SourceSafe\\CLSID", nullptr));
    EXPECT_EQ(L"<none>", read((classKey + L"\\InprocServer32").c_str(), nullptr));
    // Comes after the removal, so that a refused argument is tried while the per-user keys are
    // gone. Only the text differs from the successful call above.
    EXPECT_EQ(E_INVALIDARG, install(TRUE, L"bogus"));

    // The machine-wide registration is untouched.
    CLSID clsid;
    // COM looks at per-user classes as well as machine-wide ones. With the per-user keys already
    // removed, success here can come only from the machine-wide registration.
    EXPECT_EQ(S_OK, CLSIDFromProgID(L"SourceSafe", &clsid));
    FreeLibrary(dll);
}

// A client in the multithreaded apartment gets the apartment-threaded object
// through a proxy: the registered type library marshals every call.
TEST(ServerRegistration, MultithreadedClientCallsThroughTheTypeLibraryMarshaller) {
    // This is a plain TEST, not a ServerTest, so it creates the database itself, on the main
    // thread, where it outlives the wait below.
    SampleDatabase sample;
    // The starting values are the opposite of what is expected: E_FAIL where success is wanted and
    // S_OK where a failure is. A step that the thread never reaches is therefore reported as
    // wrong.
    struct Outcome {
        HRESULT created = E_FAIL, opened = E_FAIL, looked = E_FAIL, got = E_FAIL, missing = S_OK;
        std::wstring spec, gotPath;
        PendingError error;
        bool proxied = false;
    } outcome;
    const std::wstring target = sample.folder / L"mta\\a.txt";
    // Runs on the second thread and only records what happened. All checks on the results are made
    // by the main thread after the wait. If COM cannot be initialised, the body returns early and
    // the starting values make those checks fail.
    auto body = [&] {
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
        {
            // The inner block ends the lifetime of the smart pointers before CoUninitialize runs.
            // Proxies released after it would have no apartment left to call through.
            CLSID clsid;
            CLSIDFromProgID(L"SourceSafe", &clsid);
            tk::ComPtr<IVSSDatabase> database;
            outcome.created = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVSSDatabase,
                                               reinterpret_cast<void**>(database.Put()));
            if (database) {
                tk::ComPtr<IUnknown> marshal;
                // Only a proxy answers IClientSecurity; the object itself does not.
                outcome.proxied = SUCCEEDED(database->QueryInterface(IID_IClientSecurity,
                                                                     reinterpret_cast<void**>(marshal.Put())));
                outcome.opened = database->Open(Bstr(sample.ini).Get(), Bstr(L"Alice").Get(), Bstr(L"alice-pw").Get());
                tk::ComPtr<IVSSItem> item;
                outcome.looked = database->get_VSSItem(Bstr(L"$/WEB/A.TXT").Get(), VARIANT_FALSE, item.Put());
                if (item) {
                    outcome.spec = SpecOf(item.Get());
                    // Get takes the path by address and may replace the string, so the code reads
                    // and frees whatever the variable holds after the call, not the string it
                    // passed in.
                    BSTR local = SysAllocString(target.c_str());
                    outcome.got = item->Get(&local, 0);
                    if (local) outcome.gotPath = local;
                    SysFreeString(local);
                }
                tk::ComPtr<IVSSItem> none;
                // Clears the thread's pending error first, so that whatever TakeError finds
                // afterwards was left by this one lookup.
                SetErrorInfo(0, nullptr);
                outcome.missing = database->get_VSSItem(Bstr(L"$/nothing").Get(), VARIANT_FALSE, none.Put());
                outcome.error = TakeError();
            }
        }
        CoUninitialize();
    };
    // Gives the lambda the one type RunFunction casts back to. Passing the address of the lambda
    // itself would make that cast wrong.
    std::function<void()> run = body;
    HANDLE thread = CreateThread(nullptr, 0, RunFunction, &run, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    // The host apartment of the object answers through this thread's messages.
    DWORD waited;
    // The elapsed time is an unsigned difference, so it stays right even if the tick counter wraps
    // round to zero during the wait.
    const DWORD start = GetTickCount();
    // Wakes when the thread ends, when a message arrives, or after 100 ms at the latest, so the
    // 60-second limit is checked even if nothing happens. A plain wait on the thread would block
    // the messages its calls depend on, and both sides would hang.
    while ((waited = MsgWaitForMultipleObjects(1, &thread, FALSE, 100, QS_ALLINPUT)) != WAIT_OBJECT_0 &&
           GetTickCount() - start < 60000) {
        // The inner loop empties the queue before waiting again, because MsgWaitForMultipleObjects
        // does not wake for messages that an earlier check has already seen.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    // Closes only the handle and does not stop the thread. The outcome of the wait is already kept
    // in waited, so the handle is no longer needed for the assertion.
    CloseHandle(thread);
    ASSERT_EQ(WAIT_OBJECT_0, waited) << "the multithreaded client did not finish in 60 s";

    EXPECT_EQ(S_OK, outcome.created);
    // Without this check the test could pass on direct calls and say nothing about marshalling.
    EXPECT_TRUE(outcome.proxied);
    EXPECT_EQ(S_OK, outcome.opened);
    EXPECT_EQ(S_OK, outcome.looked);
    EXPECT_EQ(L"$/Web/a.txt", outcome.spec);
    EXPECT_EQ(S_OK, outcome.got);
    EXPECT_EQ(0, _wcsicmp(target.c_str(), outcome.gotPath.c_str()));
    // "a3" is the content of version 3, the current one, so the file itself was written and not
    // just the status returned.
    EXPECT_EQ("a3", ReadFileText(target));
    // The status crosses; the error object crosses only where the system's
    // channel carries it (Windows does, Wine's does not).
    EXPECT_EQ(kNotFound, outcome.missing);
    // The description is checked only when an error object came across; its absence is accepted,
    // while the status above must be right in either case.
    if (outcome.error.present) {
        EXPECT_TRUE(Contains(outcome.error.description, L"$/nothing")) << testing::PrintToString(outcome.error.description);
    }
}

TEST(ServerDatabase, CallsBeforeOpenFailWithADescription) {
    tk::ComPtr<IVSSDatabase> database = CreateDatabase();
    ASSERT_TRUE(database);
    // The root is a spec that exists in a database once one is open, so the failures here come
    // from the missing Open and not from a bad path.
    Bstr spec(L"$/");
    tk::ComPtr<IVSSItem> item;
    EXPECT_FAILURE_MENTIONING(database->get_VSSItem(spec.Get(), VARIANT_FALSE, item.Put()), IID_IVSSDatabase,
                              L"No SourceSafe database is open");
    EXPECT_FALSE(item);
    Bstr text;
    EXPECT_EQ(kNotOpen, database->get_UserName(text.Put()));
    // A failed getter must leave the out string null, so that a caller who frees or reads it does
    // not touch a stale value.
    EXPECT_EQ(nullptr, text.Get());
    EXPECT_EQ(kNotOpen, database->put_CurrentProject(spec.Get()));
}

TEST_F(ServerTest, OpenChecksUserAndPassword) {
    tk::ComPtr<IVSSDatabase> database = CreateDatabase();
    ASSERT_TRUE(database);
    // The user is typed in lower case while the first expected message says "Alice". As Contains
    // is case-sensitive, the description has to use the stored spelling of the name.
    Bstr ini(sample.ini), alice(L"alice"), wrong(L"wrong"), right(L"alice-pw"), nobody(L"Nobody");
    EXPECT_FAILURE_MENTIONING(database->Open(ini.Get(), alice.Get(), wrong.Get()), IID_IVSSDatabase, L"Alice");
    // The password is the right one for Alice, so it is the unknown user name alone that makes
    // this login fail.
    EXPECT_FAILURE_MENTIONING(database->Open(ini.Get(), nobody.Get(), right.Get()), IID_IVSSDatabase, L"Nobody");
    Bstr missing(sample.folder / L"nowhere\\srcsafe.ini");
    EXPECT_FAILURE_MENTIONING(database->Open(missing.Get(), alice.Get(), right.Get()), IID_IVSSDatabase, L"nowhere");

    // The three failed logins above were made on this same object, so this also shows that a
    // refused Open does not stop a later one from succeeding.
    EXPECT_SUCCESS_CLEARS(database->Open(ini.Get(), alice.Get(), right.Get()));
    Bstr user, path;
    EXPECT_EQ(S_OK, database->get_UserName(user.Put()));
    // Compared without regard to case, so either the typed or the stored spelling is accepted
    // here.
    EXPECT_EQ(0, _wcsicmp(L"alice", user.Text().c_str()));
    EXPECT_EQ(S_OK, database->get_SrcSafeIni(path.Put()));
    EXPECT_EQ(0, _wcsicmp(sample.ini.c_str(), path.Text().c_str()));

    // A failed Open leaves the object logged out.
    EXPECT_LT(database->Open(ini.Get(), alice.Get(), wrong.Get()), 0);
    EXPECT_EQ(kNotOpen, database->get_UserName(user.Put()));
}

TEST_F(ServerTest, OpenWithNothingUsesSsdirAndSsuser) {
    // SSDIR names the folder that holds srcsafe.ini, not the file, so the last path component is
    // cut off.
    std::wstring folder = sample.ini.substr(0, sample.ini.find_last_of(L'\\'));
    // The variables belong to the whole process, and the server is loaded into this same process,
    // so it sees them at once.
    SetEnvironmentVariableW(L"SSDIR", folder.c_str());
    SetEnvironmentVariableW(L"SSUSER", L"Admin");
    tk::ComPtr<IVSSDatabase> database = CreateDatabase();
    ASSERT_TRUE(database);
    HRESULT hr = database->Open(nullptr, nullptr, nullptr);
    // Both variables are removed before the result is asserted. ASSERT_EQ leaves the test on
    // failure, and variables still set at that point would leak into the tests that follow.
    SetEnvironmentVariableW(L"SSDIR", nullptr);
    SetEnvironmentVariableW(L"SSUSER", nullptr);
    ASSERT_EQ(S_OK, hr);
    Bstr user, path;
    database->get_UserName(user.Put());
    EXPECT_EQ(L"Admin", user.Text());
    database->get_SrcSafeIni(path.Put());
    EXPECT_EQ(0, _wcsicmp(sample.ini.c_str(), path.Text().c_str()));

    // Empty texts count as absent too.
    Bstr empty(L"");
    SetEnvironmentVariableW(L"SSDIR", folder.c_str());
    SetEnvironmentVariableW(L"SSUSER", L"Bob");
    // Only the ini path and the user are empty. Bob's password has to be given, as nothing in the
    // environment supplies it.
    hr = database->Open(empty.Get(), empty.Get(), Bstr(L"bob-pw").Get());
    SetEnvironmentVariableW(L"SSDIR", nullptr);
    SetEnvironmentVariableW(L"SSUSER", nullptr);
    EXPECT_EQ(S_OK, hr);
}

TEST_F(ServerTest, CurrentProjectIsKeptPerUser) {
    tk::ComPtr<IVSSDatabase> alice = Alice();
    ASSERT_TRUE(alice);
    Bstr project;
    EXPECT_EQ(S_OK, alice->get_CurrentProject(project.Put()));
    // A user who has not chosen a project yet starts at the root.
    EXPECT_EQ(L"$/", project.Text());
    EXPECT_SUCCESS_CLEARS(alice->put_CurrentProject(Bstr(L"$/web").Get()));
    // The refused change must also leave the earlier choice in place; the next login, which still
    // finds $/Web, shows that it does.
    EXPECT_FAILURE_MENTIONING(alice->put_CurrentProject(Bstr(L"$/Nowhere").Get()), IID_IVSSDatabase, L"$/Nowhere");

    // A second login proves that the choice is stored in the database and not in the first object.
    // It was set as "$/web" and comes back as "$/Web", the stored spelling.
    tk::ComPtr<IVSSDatabase> again = Alice();
    again->get_CurrentProject(project.Put());
    EXPECT_EQ(L"$/Web", project.Text());
    // Bob never set a project, so he still gets the root although Alice has moved on.
    tk::ComPtr<IVSSDatabase> bob = Bob();
    bob->get_CurrentProject(project.Put());
    EXPECT_EQ(L"$/", project.Text());
}

TEST_F(ServerTest, LookupsIgnoreCaseAndGiveTheStoredSpelling) {
    tk::ComPtr<IVSSDatabase> database = Alice();
    ASSERT_TRUE(database);
    // In the type column 0 stands for a project and 1 for a file. Each row gives the path as asked
    // for, then the spec and the name expected back.
    struct Case { const wchar_t* asked; const wchar_t* spec; const wchar_t* name; long type; } cases[] = {
        {L"$/", L"$/", L"$/", 0},
        {L"$/WEB", L"$/Web", L"Web", 0},
        {L"$/web/A.TXT", L"$/Web/a.txt", L"a.txt", 1},
        {L"$/Web/b.txt", L"$/Web/B.txt", L"B.txt", 1},
        {L"$/web/images", L"$/Web/Images", L"Images", 0},
    };
    for (const Case& c : cases) {
        tk::ComPtr<IVSSItem> item = Lookup(database.Get(), c.asked);
        ASSERT_TRUE(item) << testing::PrintToString(std::wstring(c.asked));
        EXPECT_EQ(c.spec, SpecOf(item.Get()));
        EXPECT_EQ(c.name, NameOf(item.Get()));
        EXPECT_EQ(c.type, LongOf(&IVSSItem::get_Type, item.Get()));
    }
    tk::ComPtr<IVSSItem> none;
    // The description must name the whole path that was asked for, so that a user can tell which
    // of several lookups failed.
    EXPECT_FAILURE_MENTIONING(database->get_VSSItem(Bstr(L"$/Web/missing.txt").Get(), VARIANT_FALSE, none.Put()),
                              IID_IVSSDatabase, L"$/Web/missing.txt");
    EXPECT_FALSE(none);
    EXPECT_EQ(kNotFound, database->get_VSSItem(Bstr(L"$/Web/missing.txt").Get(), VARIANT_FALSE, none.Put()));
    // A null and an empty path are both refused. Neither is taken to mean the root or the current
    // project.
    EXPECT_LT(database->get_VSSItem(nullptr, VARIANT_FALSE, none.Put()), 0);
    EXPECT_LT(database->get_VSSItem(Bstr(L"").Get(), VARIANT_FALSE, none.Put()), 0);

    tk::ComPtr<IVSSItem> file = Lookup(database.Get(), L"$/Web/a.txt");
    tk::ComPtr<IVSSItem> parent;
    ASSERT_EQ(S_OK, file->get_Parent(parent.Put()));
    EXPECT_EQ(L"$/Web", SpecOf(parent.Get()));
    tk::ComPtr<IVSSItem> top = Lookup(database.Get(), L"$/");
    // The root has no parent. The pointer held $/Web until this call, so the check after it also
    // proves that a failed call does not leave the old item behind.
    EXPECT_LT(top->get_Parent(parent.Put()), 0);
    EXPECT_FALSE(parent);
    EXPECT_EQ(3, LongOf(&IVSSItem::get_VersionNumber, file.Get()));
}

TEST_F(ServerTest, ChildrenComeProjectsFirstThenFilesByName) {
    tk::ComPtr<IVSSDatabase> database = Alice();
    ASSERT_TRUE(database);
    tk::ComPtr<IVSSItem> web = Lookup(database.Get(), L"$/Web");
    // The temporary smart pointer gives the call its required out parameter and releases the new
    // item at the end of the statement. Passing null instead would be refused with E_POINTER.
    ASSERT_EQ(S_OK, web->NewSubproject(Bstr(L"alpha").Get(), nullptr, tk::ComPtr<IVSSItem>().Put()));
    ASSERT_EQ(S_OK, web->NewSubproject(Bstr(L"Zeta").Get(), nullptr, tk::ComPtr<IVSSItem>().Put()));

    tk::ComPtr<IVSSItems> items;
    ASSERT_EQ(S_OK, web->get_Items(VARIANT_FALSE, items.Put()));
    long count = 0;
    ASSERT_EQ(S_OK, items->get_Count(&count));
    std::vector<std::wstring> names;
    // The collection counts from 1 up to and including count, in the manner of Automation
    // collections, not from 0.
    for (long i = 1; i <= count; ++i) {
        tk::ComPtr<IVSSItem> child;
        Var index(i);
        ASSERT_EQ(S_OK, items->get_Item(index.Get(), child.Put()));
        names.push_back(NameOf(child.Get()));
    }
    // The order ignores case within each group. By character codes Zeta would come before alpha
    // and B.txt before a.txt, because capital letters have the lower codes.
    EXPECT_EQ((std::vector<std::wstring>{L"alpha", L"Images", L"Zeta", L"a.txt", L"B.txt"}), names);

    tk::ComPtr<IVSSItem> top = Lookup(database.Get(), L"$/");
    // Reuses the same pointer and counter for the root, whose two direct children are $/Lib and
    // $/Web. What lies inside $/Web is not counted.
    top->get_Items(VARIANT_FALSE, items.Put());
    items->get_Count(&count);
    EXPECT_EQ(2, count);
}

// A project's count is its own list of children as the collection was
// taken: an empty project counts none; projects, files and a folder tree
// added by this object or another count from the next collection on, each
// in its own project only.
TEST_F(ServerTest, ACountIsTheProjectsOwnListOfChildren) {
    tk::ComPtr<IVSSDatabase> alice = Alice(), bob = Bob();
    ASSERT_TRUE(alice && bob);
    // Takes a new collection at each call and gives -1 if any step fails, so that a failure cannot
    // be mistaken for an empty project, which counts 0.
    auto count = [](IVSSDatabase* database, const wchar_t* spec) {
        tk::ComPtr<IVSSItem> project = Lookup(database, spec);
        tk::ComPtr<IVSSItems> items;
        long n = -1;
        if (!project || FAILED(project->get_Items(VARIANT_FALSE, items.Put())) || FAILED(items->get_Count(&n))) return -1L;
        return n;
    };
    EXPECT_EQ(0, count(alice.Get(), L"$/Lib"));
    // Taken while $/Lib is still empty and kept until the end of the test, where its count is read
    // for the first time.
    tk::ComPtr<IVSSItems> before;
    ASSERT_EQ(S_OK, Lookup(alice.Get(), L"$/Lib")->get_Items(VARIANT_FALSE, before.Put()));

    // Bob adds to $/Lib: a sub-project with a file, two files, and a folder
    // tree (two files and a folder of one).
    tk::ComPtr<IVSSItem> lib = Lookup(bob.Get(), L"$/Lib");
    tk::ComPtr<IVSSItem> sub;
    ASSERT_EQ(S_OK, lib->NewSubproject(Bstr(L"Sub").Get(), nullptr, sub.Put()));
    const std::wstring tree = sample.folder / L"tree";
    // The outer folder comes first in the list because CreateDirectoryW makes one level only and
    // fails if the parent is missing.
    for (const wchar_t* folder : {L"tree", L"tree\\inner"}) CreateDirectoryW((sample.folder / folder).c_str(), nullptr);
    for (const wchar_t* file : {L"source\\x.txt", L"source\\y.txt", L"source\\z.txt", L"tree\\t1.txt", L"tree\\t2.txt",
                                L"tree\\inner\\i.txt"})
        WriteFileText(sample.folder / file, "text");
    for (const wchar_t* file : {L"source\\x.txt", L"source\\y.txt"})
        ASSERT_EQ(S_OK, lib->Add(Bstr(sample.folder / file).Get(), nullptr, 0, tk::ComPtr<IVSSItem>().Put()));
    ASSERT_EQ(S_OK, sub->Add(Bstr(sample.folder / L"source\\z.txt").Get(), nullptr, 0, tk::ComPtr<IVSSItem>().Put()));
    // The recursive flag makes one Add take the folder with everything under it. The new project
    // gets the folder's own name, tree.
    ASSERT_EQ(S_OK, lib->Add(Bstr(tree).Get(), nullptr, VSSFLAG_RECURSYES, tk::ComPtr<IVSSItem>().Put()));

    // Nine items end up below $/Lib, but its count is 4: Sub, tree, x.txt and y.txt. In the same
    // way $/Lib/tree counts 3, for inner, t1.txt and t2.txt, and leaves i.txt to inner.
    const struct {
        const wchar_t* spec;
        long count;
    } cases[] = {
        {L"$/", 2}, {L"$/Lib", 4}, {L"$/Lib/Sub", 1}, {L"$/Lib/tree", 3}, {L"$/Lib/tree/inner", 1}, {L"$/Web", 3},
        {L"$/Web/Images", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.spec)));
        // Each count is asked through both logins, since Alice must see what Bob added just as he
        // does himself.
        EXPECT_EQ(c.count, count(alice.Get(), c.spec));
        EXPECT_EQ(c.count, count(bob.Get(), c.spec));
    }
    long old = -1;
    // The collection was taken before Bob's additions, so its count has to stay 0 even though it
    // is first read after them.
    ASSERT_EQ(S_OK, before->get_Count(&old));
    EXPECT_EQ(0, old);
}

// Odd indexes fail cleanly; numbers in other VARIANT types and names work.
TEST_F(ServerTest, CollectionIndexes) {
    tk::ComPtr<IVSSDatabase> database = Alice();
    ASSERT_TRUE(database);
    tk::ComPtr<IVSSItem> web = Lookup(database.Get(), L"$/Web");
    tk::ComPtr<IVSSItems> items;
    ASSERT_EQ(S_OK, web->get_Items(VARIANT_FALSE, items.Put()));   // Images, a.txt, B.txt

    // A null expected name marks an index that must be refused. The number is used for numeric
    // types and the text for VT_BSTR.
    struct Case { const char* what; VARTYPE type; long number; const wchar_t* text; const wchar_t* expected; };
    // With three children the valid numbers are 1 to 3, so 0, 4 and -1 test both ends of the
    // range. The text "3" works as a number here, as no child has that name, and "b.TXT" shows
    // that names are matched without regard to case.
    const Case cases[] = {
        {"I4 1", VT_I4, 1, nullptr, L"Images"},
        {"I2 2", VT_I2, 2, nullptr, L"a.txt"},
        {"UI1 3", VT_UI1, 3, nullptr, L"B.txt"},
        {"R8 2", VT_R8, 2, nullptr, L"a.txt"},
        {"name", VT_BSTR, 0, L"b.TXT", L"B.txt"},
        {"numeric text", VT_BSTR, 0, L"3", L"B.txt"},
        {"I4 0", VT_I4, 0, nullptr, nullptr},
        {"I4 count+1", VT_I4, 4, nullptr, nullptr},
        {"I4 -1", VT_I4, -1, nullptr, nullptr},
        {"garbage text", VT_BSTR, 0, L"no such thing", nullptr},
        {"empty text", VT_BSTR, 0, L"", nullptr},
        {"empty", VT_EMPTY, 0, nullptr, nullptr},
        {"null", VT_NULL, 0, nullptr, nullptr},
        {"R8 huge", VT_R8, 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VARIANT index;
        VariantInit(&index);
        // The type tag is set first and the matching member after it. VT_EMPTY and VT_NULL carry
        // no value, so they need nothing from the switch.
        V_VT(&index) = c.type;
        switch (c.type) {
        case VT_I4: V_I4(&index) = c.number; break;
        case VT_I2: V_I2(&index) = static_cast<SHORT>(c.number); break;
        case VT_UI1: V_UI1(&index) = static_cast<BYTE>(c.number); break;
        // A number of 0 in the table stands for 1e12 in the R8 case. That is far beyond a 32-bit
        // long, so the server has to check the range before it converts.
        case VT_R8: V_R8(&index) = c.number ? c.number : 1e12; break;
        case VT_BSTR: V_BSTR(&index) = SysAllocString(c.text); break;
        default: break;
        }
        SetErrorInfo(0, nullptr);
        // Starts as a non-null dummy, so that a refused call must be seen to write null. The
        // pointer is released only in the branch where the call succeeded.
        IVSSItem* child = reinterpret_cast<IVSSItem*>(1);
        HRESULT hr = items->get_Item(index, &child);
        PendingError error = TakeError();
        if (c.expected) {
            EXPECT_EQ(S_OK, hr);
            ASSERT_NE(nullptr, child);
            EXPECT_EQ(c.expected, NameOf(child));
            child->Release();
            EXPECT_FALSE(error.present);
        } else {
            EXPECT_LT(hr, 0);
            EXPECT_EQ(nullptr, child);
            EXPECT_TRUE(error.present);
            // The message has to name the project whose collection was asked, since the index
            // alone would tell a user little.
            EXPECT_TRUE(Contains(error.description, L"$/Web")) << testing::PrintToString(error.description);
        }
        // Frees the string in the VT_BSTR cases and does nothing harmful in the others. get_Item
        // takes the VARIANT by value, so the test still owns what is inside.
        VariantClear(&index);
    }

    // By reference, as scripts pass their variables.
    VARIANT number;
    VariantInit(&number);
    V_VT(&number) = VT_I4;
    V_I4(&number) = 2;
    VARIANT byRef;
    VariantInit(&byRef);
    // The outer VARIANT only points at the inner one, so number has to stay alive during the call.
    // Neither holds anything that must be freed.
    V_VT(&byRef) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&byRef) = &number;
    tk::ComPtr<IVSSItem> child;
    ASSERT_EQ(S_OK, items->get_Item(byRef, child.Put()));
    // Index 2 reached through the reference gives the same child as a plain 2 does in the table.
    EXPECT_EQ(L"a.txt", NameOf(child.Get()));
}

TEST_F(ServerTest, NullOutParametersGiveEPointer) {
    tk::ComPtr<IVSSDatabase> database = Alice();
    ASSERT_TRUE(database);
    tk::ComPtr<IVSSItem> file = Lookup(database.Get(), L"$/Web/a.txt");
    tk::ComPtr<IVSSItem> web = Lookup(database.Get(), L"$/Web");
    ASSERT_TRUE(file && web);
    tk::ComPtr<IVSSItems> items;
    web->get_Items(VARIANT_FALSE, items.Put());
    tk::ComPtr<IVSSVersions> versions;
    file->get_Versions(0, versions.Put());
    tk::ComPtr<IVSSCheckouts> checkouts;
    file->get_Checkouts(checkouts.Put());
    Var one(1);
    Bstr name(L"x");
    // A file of the sample database, so that Add has a valid source and can be refused only for
    // its null out parameter.
    const std::wstring local = sample.folder / L"source\\a.txt";

    // The calls run while the array is being filled, in the order of the rows, and the loop below
    // only compares the results. Get is passed a null address here, which is not the same as the
    // address of a null string; that one is allowed and means the item's own path.
    struct Case { const char* what; HRESULT hr; } cases[] = {
        {"get_UserName", database->get_UserName(nullptr)},
        {"get_SrcSafeIni", database->get_SrcSafeIni(nullptr)},
        {"get_CurrentProject", database->get_CurrentProject(nullptr)},
        {"get_VSSItem", database->get_VSSItem(Bstr(L"$/").Get(), VARIANT_FALSE, nullptr)},
        {"get_Spec", file->get_Spec(nullptr)},
        {"get_Name", file->get_Name(nullptr)},
        {"get_Type", file->get_Type(nullptr)},
        {"get_LocalSpec", file->get_LocalSpec(nullptr)},
        {"get_Parent", file->get_Parent(nullptr)},
        {"get_VersionNumber", file->get_VersionNumber(nullptr)},
        {"get_IsCheckedOut", file->get_IsCheckedOut(nullptr)},
        {"get_Checkouts", file->get_Checkouts(nullptr)},
        {"get_Items", web->get_Items(VARIANT_FALSE, nullptr)},
        {"get_Versions", file->get_Versions(0, nullptr)},
        {"get_Version", file->get_Version(one.Get(), nullptr)},
        {"Get", file->Get(nullptr, 0)},
        {"Add", web->Add(Bstr(local).Get(), nullptr, 0, nullptr)},
        {"NewSubproject", web->NewSubproject(name.Get(), nullptr, nullptr)},
        {"Items::get_Count", items->get_Count(nullptr)},
        {"Items::get_Item", items->get_Item(one.Get(), nullptr)},
        {"Checkouts::get_Count", checkouts->get_Count(nullptr)},
        {"_NewEnum", versions->_NewEnum(nullptr)},
    };
    for (const Case& c : cases) EXPECT_EQ(E_POINTER, c.hr) << c.what;
    // Looks at the one error still pending after all the calls, so it does not show which of them
    // left it.
    EXPECT_TRUE(TakeError().present);

    // Nothing was created by the refused calls.
    web->get_Items(VARIANT_FALSE, items.Put());
    // Add and NewSubproject were among the refused calls. A server that created first and checked
    // the pointer afterwards would raise the count above the three children of the sample.
    long count = 0;
    items->get_Count(&count);
    EXPECT_EQ(3, count);
}

TEST_F(ServerTest, CheckOutCheckInAndUndo) {
    tk::ComPtr<IVSSDatabase> alice = Alice(), bob = Bob();
    ASSERT_TRUE(alice && bob);
    // Two sessions hold the same file, so each step of one can be checked through the other.
    tk::ComPtr<IVSSItem> mine = Lookup(alice.Get(), L"$/Web/a.txt");
    tk::ComPtr<IVSSItem> his = Lookup(bob.Get(), L"$/web/a.txt");
    const std::wstring aliceCopy = sample.aliceWeb + L"\\a.txt";
    const std::wstring bobCopy = sample.bobWeb + L"\\a.txt";

    Bstr localSpec;
    ASSERT_EQ(S_OK, mine->get_LocalSpec(localSpec.Put()));
    EXPECT_EQ(0, _wcsicmp(aliceCopy.c_str(), localSpec.Text().c_str()));
    // The values seen in this test are 0 for not checked out, 2 for checked out by the asking user
    // and 1 for checked out by somebody else. The same check-out therefore reads as 2 for Alice
    // and 1 for Bob.
    EXPECT_EQ(0, LongOf(&IVSSItem::get_IsCheckedOut, mine.Get()));

    // Null local path: the item's own local path.
    EXPECT_SUCCESS_CLEARS(mine->Checkout(Bstr(L"editing").Get(), nullptr, 0));
    EXPECT_EQ("a3", ReadFileText(aliceCopy));
    // A checked-out copy must be writable, or its holder could not edit it. After the check-in
    // below, the same file is expected to be read-only again.
    EXPECT_FALSE(IsReadOnly(aliceCopy));
    EXPECT_EQ(2, LongOf(&IVSSItem::get_IsCheckedOut, mine.Get()));
    EXPECT_EQ(1, LongOf(&IVSSItem::get_IsCheckedOut, his.Get()));

    tk::ComPtr<IVSSCheckouts> checkouts;
    ASSERT_EQ(S_OK, his->get_Checkouts(checkouts.Put()));
    long count = 0;
    checkouts->get_Count(&count);
    EXPECT_EQ(1, count);
    tk::ComPtr<IVSSCheckout> checkout;
    Var one(1);
    // Collections count from 1, and one user holds the file, so index 1 is the only valid one;
    // index 2 is tried further down.
    ASSERT_EQ(S_OK, checkouts->get_Item(one.Get(), checkout.Put()));
    Bstr holder;
    checkout->get_Username(holder.Put());
    EXPECT_EQ(L"Alice", holder.Text());
    // The record also says what, where to and when, and why.
    Bstr why, where;
    ASSERT_EQ(S_OK, checkout->get_Comment(why.Put()));
    EXPECT_EQ(L"editing", why.Text());
    ASSERT_EQ(S_OK, checkout->get_LocalSpec(where.Put()));
    EXPECT_EQ(0, _wcsicmp(aliceCopy.c_str(), where.Text().c_str()));
    long checkedOutVersion = 0;
    ASSERT_EQ(S_OK, checkout->get_VersionNumber(&checkedOutVersion));
    // The record keeps the version that was taken out, 3, which is what the holder's changes are
    // based on.
    EXPECT_EQ(3, checkedOutVersion);
    DATE when = 0;
    ASSERT_EQ(S_OK, checkout->get_Date(&when));
    EXPECT_GT(when, 40000.0);   // some day after 2009
    EXPECT_EQ(E_POINTER, checkout->get_Comment(nullptr));
    EXPECT_EQ(E_POINTER, checkout->get_Date(nullptr));
    // Drops the error left by the two null-pointer calls, so that it is not still pending in the
    // steps that follow.
    TakeError();
    Var two(2);
    EXPECT_EQ(DISP_E_BADINDEX, checkouts->get_Item(two.Get(), checkout.Put()));

    // Someone else's check-out is refused with the holder's name, and so are
    // his check-in and undo.
    EXPECT_FAILURE_MENTIONING(his->Checkout(nullptr, nullptr, 0), IID_IVSSItem, L"Alice");
    // The macro above proves the description but accepts any negative status. The second call
    // fixes the exact value, on which the check-out worker bases its retries.
    EXPECT_EQ(kCheckedOut, his->Checkout(nullptr, nullptr, 0));
    EXPECT_LT(his->Checkin(nullptr, nullptr, 0), 0);
    EXPECT_LT(his->UndoCheckout(nullptr, 0), 0);
    // One check covers the last of the refused calls, the undo, since a later error object
    // replaces an earlier one on the same thread.
    EXPECT_TRUE(TakeError().present);

    WriteFileText(aliceCopy, "a4 by Alice");
    // With a null path the content is read from the item's own local path, which is why the text
    // was written to aliceCopy just before.
    EXPECT_SUCCESS_CLEARS(mine->Checkin(Bstr(L"Alice's change").Get(), nullptr, 0));
    EXPECT_EQ(4, LongOf(&IVSSItem::get_VersionNumber, mine.Get()));
    EXPECT_EQ(0, LongOf(&IVSSItem::get_IsCheckedOut, mine.Get()));
    EXPECT_TRUE(IsReadOnly(aliceCopy));
    // Read through Bob's item, which was looked up before the check-in, so it also shows that an
    // existing item gives the new history.
    EXPECT_EQ((std::vector<long>{4, 3, 2, 1}), VersionNumbers(his.Get(), 0));

    // Bob checks out to a path of his own, changes it and undoes: the
    // current version is back and nothing new is stored.
    const std::wstring elsewhere = sample.folder / L"elsewhere.txt";
    ASSERT_EQ(S_OK, his->Checkout(nullptr, Bstr(elsewhere).Get(), 0));
    EXPECT_EQ("a4 by Alice", ReadFileText(elsewhere));
    // Something must differ from the stored content here. Otherwise the undo could leave the file
    // alone and the comparison after it would still hold.
    WriteFileText(elsewhere, "scrapped");
    EXPECT_SUCCESS_CLEARS(his->UndoCheckout(Bstr(elsewhere).Get(), 0));
    EXPECT_EQ("a4 by Alice", ReadFileText(elsewhere));
    EXPECT_EQ(0, LongOf(&IVSSItem::get_IsCheckedOut, mine.Get()));
    // The undo must not add a version: the number stays at the 4 that Alice's check-in made.
    EXPECT_EQ(4, LongOf(&IVSSItem::get_VersionNumber, mine.Get()));

    // Checking in what is not checked out fails with a description.
    EXPECT_FAILURE_MENTIONING(mine->Checkin(nullptr, nullptr, 0), IID_IVSSItem, L"$/Web/a.txt");
}

TEST_F(ServerTest, HistoryIsNewestFirstWithItsRecords) {
    tk::ComPtr<IVSSDatabase> database = Alice();
    ASSERT_TRUE(database);
    tk::ComPtr<IVSSItem> file = Lookup(database.Get(), L"$/Web/a.txt");
    tk::ComPtr<IVSSVersions> versions;
    ASSERT_EQ(S_OK, file->get_Versions(0, versions.Put()));
    tk::ComPtr<IUnknown> unknown;
    // An Automation enumerator is handed out as IUnknown, so the interface that can step through
    // it has to be asked for separately.
    ASSERT_EQ(S_OK, versions->_NewEnum(unknown.Put()));
    tk::ComPtr<IEnumVARIANT> enumerator;
    ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(enumerator.Put())));

    // Four slots for three versions, so that one call shows both the short result and the count
    // that goes with it. VariantInit is needed because VariantClear later reads the type tag.
    VARIANT elements[4];
    for (VARIANT& v : elements) VariantInit(&v);
    ULONG fetched = 0;
    // S_FALSE is not a failure here: it means that fewer elements were given than asked for, and
    // fetched says how many of the slots are filled.
    EXPECT_EQ(S_FALSE, enumerator->Next(4, elements, &fetched));   // only three
    ASSERT_EQ(3u, fetched);
    long expectedNumber = 3;
    // The number expected goes down as the index goes up, 3, 2, 1, which is what newest first
    // means for this file.
    for (ULONG i = 0; i < fetched; ++i, --expectedNumber) {
        ASSERT_EQ(VT_DISPATCH, V_VT(&elements[i]));
        tk::ComPtr<IVSSVersion> version;
        // Each element holds a reference of its own. QueryInterface adds another for version, and
        // VariantClear at the end of the pass gives back the first.
        ASSERT_EQ(S_OK, V_DISPATCH(&elements[i])->QueryInterface(IID_IVSSVersion, reinterpret_cast<void**>(version.Put())));
        long number = 0;
        version->get_VersionNumber(&number);
        EXPECT_EQ(expectedNumber, number);
        {
            LPOLESTR name = const_cast<LPOLESTR>(L"VersionNumber");
            DISPID id = 0;
            HRESULT hr = V_DISPATCH(&elements[i])->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
            EXPECT_EQ(S_OK, hr) << std::hex << hr;
            // Fixed for the same reason as the id of VSSItem above: late-bound clients may keep
            // the number.
            EXPECT_EQ(1, id);
        }
        Bstr user, action, comment, label;
        version->get_Username(user.Put());
        version->get_Action(action.Put());
        version->get_Comment(comment.Put());
        EXPECT_EQ(S_OK, version->get_Label(label.Put()));
        // An ordinary version has an empty label, and asking for it succeeds; it is not an error.
        EXPECT_EQ(L"", label.Text());
        EXPECT_EQ(L"Admin", user.Text());
        DATE date = 0;
        EXPECT_EQ(S_OK, version->get_Date(&date));
        EXPECT_GT(date, 40000.0);   // after 2009
        if (number == 3) {
            EXPECT_EQ(L"Checked in $/Web/a.txt", action.Text());
            EXPECT_EQ(L"made a3", comment.Text());
        }
        if (number == 1) {
            EXPECT_EQ(L"first", comment.Text());
        }
        VariantClear(&elements[i]);
    }
    // At the end a further call gives S_FALSE again and sets the count to 0, so a loop that
    // watches either one stops.
    EXPECT_EQ(S_FALSE, enumerator->Next(1, elements, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(S_OK, enumerator->Reset());
    // After Reset the enumerator stands before version 3. Skipping two passes 3 and 2 and leaves
    // version 1 as the next.
    EXPECT_EQ(S_OK, enumerator->Skip(2));
    tk::ComPtr<IEnumVARIANT> copy;
    // The clone must take over the current position. If it began at the start, the element read
    // from it would be version 3 and not version 1.
    ASSERT_EQ(S_OK, enumerator->Clone(copy.Put()));
    // The fetched count may be left null because exactly one element is asked for.
    ASSERT_EQ(S_OK, copy->Next(1, elements, nullptr));
    tk::ComPtr<IVSSVersion> last;
    V_DISPATCH(&elements[0])->QueryInterface(IID_IVSSVersion, reinterpret_cast<void**>(last.Put()));
    long number = 0;
    last->get_VersionNumber(&number);
    EXPECT_EQ(1, number);
    VariantClear(&elements[0]);
    // Reading from the clone did not move the original, which still has one element left. Skipping
    // five runs past the end, and S_FALSE says so.
    EXPECT_EQ(S_FALSE, enumerator->Skip(5));
    EXPECT_LT(enumerator->Next(2, elements, nullptr), 0);   // more than one needs the fetched count
}

TEST_F(ServerTest, ProjectHistoryIgnoresFilesOnRequest) {
    tk::ComPtr<IVSSDatabase> database = Alice();
    ASSERT_TRUE(database);
    tk::ComPtr<IVSSItem> web = Lookup(database.Get(), L"$/Web");
    tk::ComPtr<IVSSVersions> versions;

    // Walks a project's history with the given flags and collects the action texts, newest first.
    // A failed get_Versions gives an empty list, which the size comparison and the assertion
    // further down would expose.
    auto actions = [&](long flags) {
        std::vector<std::wstring> result;
        tk::ComPtr<IVSSVersions> history;
        if (FAILED(web->get_Versions(flags, history.Put()))) return result;
        tk::ComPtr<IUnknown> unknown;
        history->_NewEnum(unknown.Put());
        tk::ComPtr<IEnumVARIANT> enumerator;
        unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(enumerator.Put()));
        VARIANT element;
        VariantInit(&element);
        // Ends at the first S_FALSE. The element has to be cleared in each pass, because Next
        // writes into the slot without freeing what it held.
        while (enumerator->Next(1, &element, nullptr) == S_OK) {
            tk::ComPtr<IVSSVersion> version;
            V_DISPATCH(&element)->QueryInterface(IID_IVSSVersion, reinterpret_cast<void**>(version.Put()));
            Bstr action;
            version->get_Action(action.Put());
            result.push_back(action.Text());
            VariantClear(&element);
        }
        return result;
    };
    std::vector<std::wstring> own = actions(VSSFLAG_HISTIGNOREFILES);
    std::vector<std::wstring> all = actions(0);
    // The full history adds the records of the files to the project's own, so it must be the
    // longer one. Equal sizes would mean that the flag had no effect.
    EXPECT_GT(all.size(), own.size());
    bool ownHasCheckin = false, allHasCheckin = false;
    for (const std::wstring& a : own) ownHasCheckin |= Contains(a, L"Checked in");
    // Names the file as well, so that only a check-in of a.txt counts. For the project's own list
    // any check-in at all would be wrong.
    for (const std::wstring& a : all) allHasCheckin |= Contains(a, L"Checked in $/Web/a.txt");
    EXPECT_FALSE(ownHasCheckin);
    EXPECT_TRUE(allHasCheckin);
    ASSERT_FALSE(own.empty());
    EXPECT_TRUE(Contains(own.front(), L"B.txt")) << testing::PrintToString(own.front());   // the newest record
}

TEST_F(ServerTest, VersionItemGetsItsOwnContent) {
    tk::ComPtr<IVSSDatabase> database = Alice();
    ASSERT_TRUE(database);
    tk::ComPtr<IVSSItem> file = Lookup(database.Get(), L"$/Web/a.txt");
    tk::ComPtr<IVSSItem> old;
    Var one(1);
    // The item given back stands for version 1 only. It keeps the name, the spec and the local
    // path of the file but reports its own version number.
    ASSERT_EQ(S_OK, file->get_Version(one.Get(), old.Put()));
    EXPECT_EQ(L"a.txt", NameOf(old.Get()));
    EXPECT_EQ(L"$/Web/a.txt", SpecOf(old.Get()));
    EXPECT_EQ(1, LongOf(&IVSSItem::get_VersionNumber, old.Get()));
    Bstr localSpec;
    ASSERT_EQ(S_OK, old->get_LocalSpec(localSpec.Put()));
    EXPECT_EQ(0, _wcsicmp((sample.aliceWeb + L"\\a.txt").c_str(), localSpec.Text().c_str()));
    // The history of an old version does not include the versions that came after it, so here it
    // holds version 1 alone.
    EXPECT_EQ((std::vector<long>{1}), VersionNumbers(old.Get(), 0));

    // A null local path: the item's local path, handed back.
    BSTR local = nullptr;
    EXPECT_SUCCESS_CLEARS(old->Get(&local, 0));
    ASSERT_NE(nullptr, local);
    EXPECT_EQ(0, _wcsicmp((sample.aliceWeb + L"\\a.txt").c_str(), local));
    // The local copy now holds the first version, although the file is at version 3 and its local
    // path is the same.
    EXPECT_EQ("a1", ReadFileText(local));
    SysFreeString(local);

    // A given path in folders that do not exist yet; the old string is replaced.
    const std::wstring target = sample.folder / L"deep\\er\\copy.txt";
    // Passed as a real BSTR because the server may free and replace it. A pointer to ordinary text
    // would not survive that.
    local = SysAllocString(target.c_str());
    Var two(2);
    tk::ComPtr<IVSSItem> second;
    ASSERT_EQ(S_OK, file->get_Version(two.Get(), second.Put()));
    EXPECT_EQ(S_OK, second->Get(&local, 0));
    EXPECT_EQ(0, _wcsicmp(target.c_str(), local));
    SysFreeString(local);
    EXPECT_EQ("a2", ReadFileText(target));

    // An old version only reads.
    EXPECT_FAILURE_MENTIONING(old->Checkout(nullptr, nullptr, 0), IID_IVSSItem, L"old version");
    // A label is a write to the history, so it is refused for an old version just as the check-out
    // is.
    EXPECT_LT(old->Label(Bstr(L"L").Get(), nullptr), 0);

    // Versions that do not exist.
    for (long number : {0L, -1L, 4L, 1000L}) {
        Var bad(number);
        tk::ComPtr<IVSSItem> none;
        EXPECT_FAILURE_MENTIONING(file->get_Version(bad.Get(), none.Put()), IID_IVSSItem, L"$/Web/a.txt");
        EXPECT_FALSE(none) << number;
    }
}

TEST_F(ServerTest, LabelsAreVersionsOfTheirOwn) {
    tk::ComPtr<IVSSDatabase> database = Alice();
    ASSERT_TRUE(database);
    tk::ComPtr<IVSSItem> file = Lookup(database.Get(), L"$/Web/a.txt");
    // The spaces around the text are part of the test. The label is expected back exactly as
    // given, without trimming.
    EXPECT_SUCCESS_CLEARS(file->Label(Bstr(L" Release 1 ").Get(), Bstr(L"shipped").Get()));
    EXPECT_EQ(4, LongOf(&IVSSItem::get_VersionNumber, file.Get()));
    // Searches for "abel" so that the message may begin with "Label" or use "label" further
    // inside; Contains does not ignore case.
    EXPECT_FAILURE_MENTIONING(file->Label(Bstr(L"").Get(), nullptr), IID_IVSSItem, L"abel");
    EXPECT_LT(file->Label(nullptr, nullptr), 0);
    // Still 4, so neither of the refused labels, empty or null, made a version.
    EXPECT_EQ(4, LongOf(&IVSSItem::get_VersionNumber, file.Get()));

    tk::ComPtr<IVSSVersions> versions;
    file->get_Versions(0, versions.Put());
    tk::ComPtr<IUnknown> unknown;
    versions->_NewEnum(unknown.Put());
    tk::ComPtr<IEnumVARIANT> enumerator;
    unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(enumerator.Put()));
    VARIANT element;
    VariantInit(&element);
    // One element is enough, as the history is newest first and the label is the last thing that
    // happened to the file.
    ASSERT_EQ(S_OK, enumerator->Next(1, &element, nullptr));
    tk::ComPtr<IVSSVersion> newest;
    V_DISPATCH(&element)->QueryInterface(IID_IVSSVersion, reinterpret_cast<void**>(newest.Put()));
    // Can be cleared at once, because newest already holds a reference of its own from
    // QueryInterface.
    VariantClear(&element);
    Bstr label, comment;
    newest->get_Label(label.Put());
    newest->get_Comment(comment.Put());
    EXPECT_EQ(L" Release 1 ", label.Text());
    EXPECT_EQ(L"shipped", comment.Text());

    // The label names its version, and its content is that of version 3.
    Var byLabel(L" release 1 ");
    tk::ComPtr<IVSSItem> labelled;
    ASSERT_EQ(S_OK, file->get_Version(byLabel.Get(), labelled.Put()));
    EXPECT_EQ(4, LongOf(&IVSSItem::get_VersionNumber, labelled.Get()));
    BSTR path = SysAllocString((sample.folder / L"labelled.txt").c_str());
    ASSERT_EQ(S_OK, labelled->Get(&path, 0));
    SysFreeString(path);
    // The label raised the version from 3 to 4 but changed no content, so getting version 4 writes
    // "a3".
    EXPECT_EQ("a3", ReadFileText(sample.folder / L"labelled.txt"));

    Var unknownLabel(L"never given");
    // The pointer still holds the labelled item from before. The message has to repeat the label
    // that was not found.
    EXPECT_FAILURE_MENTIONING(file->get_Version(unknownLabel.Get(), labelled.Put()), IID_IVSSItem, L"never given");
}

TEST_F(ServerTest, AddReadsALocalFileIntoTheProject) {
    tk::ComPtr<IVSSDatabase> database = Alice();
    ASSERT_TRUE(database);
    tk::ComPtr<IVSSItem> web = Lookup(database.Get(), L"$/Web");
    // The name contains a space, so the test also covers a path that a careless split would break.
    const std::wstring local = sample.folder / L"source\\new page.html";
    WriteFileText(local, "<p>new</p>");
    tk::ComPtr<IVSSItem> added;
    EXPECT_SUCCESS_CLEARS(web->Add(Bstr(local).Get(), Bstr(L"a new page").Get(), 0, added.Put()));
    ASSERT_TRUE(added);
    EXPECT_EQ(L"$/Web/new page.html", SpecOf(added.Get()));
    EXPECT_EQ(1, LongOf(&IVSSItem::get_Type, added.Get()));
    // An added file starts its own history at version 1, whatever version the project has reached.
    EXPECT_EQ(1, LongOf(&IVSSItem::get_VersionNumber, added.Get()));

    // Looked up again in another case, to show that the file is in the database and not only in
    // the item Add returned.
    tk::ComPtr<IVSSItem> found = Lookup(database.Get(), L"$/web/NEW PAGE.HTML");
    ASSERT_TRUE(found);
    BSTR path = SysAllocString((sample.folder / L"check.html").c_str());
    ASSERT_EQ(S_OK, found->Get(&path, 0));
    SysFreeString(path);
    // Reads the content back from the store through a second local path, so it cannot be the
    // source file that is compared.
    EXPECT_EQ("<p>new</p>", ReadFileText(sample.folder / L"check.html"));

    // The project's own history records the addition, newest first.
    tk::ComPtr<IVSSVersions> versions;
    // With the files left out, the newest record is the project's own note of the addition and not
    // the first version of the new file.
    ASSERT_EQ(S_OK, web->get_Versions(VSSFLAG_HISTIGNOREFILES, versions.Put()));
    tk::ComPtr<IUnknown> unknown;
    versions->_NewEnum(unknown.Put());
    tk::ComPtr<IEnumVARIANT> enumerator;
    unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(enumerator.Put()));
    VARIANT element;
    VariantInit(&element);
    ASSERT_EQ(S_OK, enumerator->Next(1, &element, nullptr));
    tk::ComPtr<IVSSVersion> newest;
    V_DISPATCH(&element)->QueryInterface(IID_IVSSVersion, reinterpret_cast<void**>(newest.Put()));
    VariantClear(&element);
    Bstr action, user;
    newest->get_Action(action.Put());
    newest->get_Username(user.Put());
    EXPECT_TRUE(Contains(action.Text(), L"new page.html")) << testing::PrintToString(action.Text());
    EXPECT_EQ(L"Alice", user.Text());

    // The same name again, a missing local file, an empty path, and a file
    // as the target project are refused.
    tk::ComPtr<IVSSItem> none;
    // The file now exists in the project, so the same call that succeeded above must be refused
    // and must not add a second version.
    EXPECT_FAILURE_MENTIONING(web->Add(Bstr(local).Get(), nullptr, 0, none.Put()), IID_IVSSItem, L"new page.html");
    EXPECT_FAILURE_MENTIONING(web->Add(Bstr(sample.folder / L"absent.txt").Get(), nullptr, 0, none.Put()),
                              IID_IVSSItem, L"absent.txt");
    EXPECT_LT(web->Add(Bstr(L"").Get(), nullptr, 0, none.Put()), 0);
    EXPECT_LT(web->Add(nullptr, nullptr, 0, none.Put()), 0);
    // found is a file. The local path is a good one, so the refusal comes from the target, which
    // cannot hold children.
    EXPECT_LT(found->Add(Bstr(local).Get(), nullptr, 0, none.Put()), 0);
    EXPECT_FALSE(none);
}

TEST_F(ServerTest, NewSubprojectRefusesBadNames) {
    tk::ComPtr<IVSSDatabase> database = Alice();
    ASSERT_TRUE(database);
    tk::ComPtr<IVSSItem> web = Lookup(database.Get(), L"$/Web");
    tk::ComPtr<IVSSItem> created;
    EXPECT_SUCCESS_CLEARS(web->NewSubproject(Bstr(L"Docs 2").Get(), Bstr(L"for the manual").Get(), created.Put()));
    ASSERT_TRUE(created);
    EXPECT_EQ(L"$/Web/Docs 2", SpecOf(created.Get()));
    EXPECT_EQ(0, LongOf(&IVSSItem::get_Type, created.Get()));
    Bstr inherited;
    ASSERT_EQ(S_OK, created->get_LocalSpec(inherited.Put()));
    // Docs 2 has no working folder set for itself, so its path is that of $/Web with the new name
    // added.
    EXPECT_EQ(0, _wcsicmp((sample.aliceWeb + L"\\Docs 2").c_str(), inherited.Text().c_str()));

    // The list covers empty and dot names, path separators, characters Windows forbids, control
    // and invisible characters, and names ending in a dot or space. "docs 2" is well formed but
    // already taken by "Docs 2", as case does not count, and 260 characters are one too many.
    const std::wstring bad[] = {L"", L".", L"..", L"a/b", L"a\\b", L"a:b", L"a*b", L"a?b", L"a\"b", L"a<b",
                                L"a>b", L"a|b", std::wstring(L"tab\there"), std::wstring(260, L'n'), L"docs 2",
                                L"Dup.", L"Dup ", L"...", L". .", L"report\u202Etxt.bat", L"a\u200Bb", L"a\u0085b"};
    for (const std::wstring& name : bad) {
        tk::ComPtr<IVSSItem> none;
        // Cleared for each name, so the error found afterwards belongs to this name and not to the
        // one before it.
        SetErrorInfo(0, nullptr);
        HRESULT hr = web->NewSubproject(Bstr(name).Get(), nullptr, none.Put());
        EXPECT_LT(hr, 0) << testing::PrintToString(name);
        EXPECT_FALSE(none);
        EXPECT_TRUE(TakeError().present) << testing::PrintToString(name);
    }
    tk::ComPtr<IVSSItem> none;
    EXPECT_LT(web->NewSubproject(nullptr, nullptr, none.Put()), 0);
    tk::ComPtr<IVSSItem> file = Lookup(database.Get(), L"$/Web/a.txt");
    // A valid name under a file, so that only the kind of the parent can be the reason for the
    // refusal.
    EXPECT_LT(file->NewSubproject(Bstr(L"under a file").Get(), nullptr, none.Put()), 0);

    // 259 characters is the longest name.
    EXPECT_EQ(S_OK, web->NewSubproject(Bstr(std::wstring(259, L'n')).Get(), nullptr, none.Put()));

    tk::ComPtr<IVSSItems> items;
    web->get_Items(VARIANT_FALSE, items.Put());
    long count = 0;
    items->get_Count(&count);
    // Also proves that none of the refused names was created: a single one would make the count 6.
    EXPECT_EQ(5, count);   // Docs 2, Images, the long one, a.txt, B.txt
}

// A text with a NUL inside would reach the store cut short, naming another
// item or path: it is refused, and nothing is made of its first part.
TEST_F(ServerTest, TextsWithANulInsideAreRefused) {
    tk::ComPtr<IVSSDatabase> database = Alice();
    ASSERT_TRUE(database);
    tk::ComPtr<IVSSItem> web = Lookup(database.Get(), L"$/Web");
    tk::ComPtr<IVSSItem> file = Lookup(database.Get(), L"$/Web/a.txt");
    ASSERT_TRUE(web && file);
    // The explicit length is needed, because a string built from the literal alone would stop at
    // the NUL. Three characters, the NUL and six more make 10.
    const Bstr name(std::wstring(L"new\0hidden", 10));
    // Cut at the NUL, this would name $/Web, which exists. The lookup would then succeed and give
    // the wrong item.
    const Bstr spec(std::wstring(L"$/Web\0/a.txt", 12));
    const Bstr local(sample.folder / L"x.txt" + std::wstring(L"\0.bak", 5));
    tk::ComPtr<IVSSItem> none;
    // The calls run in the order of the rows. Open comes last because a failed Open logs the
    // object out, and web, file and database are all needed by the rows before it.
    struct Case { const char* what; HRESULT hr; } cases[] = {
        {"NewSubproject", web->NewSubproject(name.Get(), nullptr, none.Put())},
        {"get_VSSItem", database->get_VSSItem(spec.Get(), VARIANT_FALSE, none.Put())},
        {"put_CurrentProject", database->put_CurrentProject(spec.Get())},
        {"Checkout", file->Checkout(nullptr, local.Get(), 0)},
        {"Label", file->Label(name.Get(), nullptr)},
        {"Open", database->Open(Bstr(sample.ini).Get(), name.Get(), nullptr)},
    };
    for (const Case& c : cases) EXPECT_EQ(E_INVALIDARG, c.hr) << c.what;
    EXPECT_FALSE(none);
    // A new login is used, as the refused Open above has ended the session of the first object.
    tk::ComPtr<IVSSDatabase> again = Alice();
    // "new" is what would be left of "new\0hidden" if it were cut. The two checks after it show
    // that the label and the check-out left no trace either.
    EXPECT_FALSE(Lookup(again.Get(), L"$/Web/new"));
    EXPECT_EQ(3, LongOf(&IVSSItem::get_VersionNumber, Lookup(again.Get(), L"$/Web/a.txt").Get()));
    EXPECT_EQ(0, LongOf(&IVSSItem::get_IsCheckedOut, Lookup(again.Get(), L"$/Web/a.txt").Get()));
}

// Get Latest into a working folder on the drive of %TEMP% (C: in a Wine
// prefix, where copies go by the folder's Unix form): file by file, as the
// window asks, and as one recursive call, each copy read-only and whole.
TEST_F(ServerTest, GetLatestIntoAFolderOnTheTempDriveWritesEveryCopy) {
    tk::ComPtr<IVSSDatabase> database = Alice();
    ASSERT_TRUE(database);
    ASSERT_TRUE(sample.aliceWeb[0] == L'C' || sample.aliceWeb[0] == L'c') << "not on C:";
    for (const wchar_t* spec : {L"$/Web/a.txt", L"$/Web/B.txt"}) {
        // Null means the item's own local path, so the copies land in Alice's working folder for
        // $/Web.
        BSTR local = nullptr;
        EXPECT_EQ(S_OK, Lookup(database.Get(), spec)->Get(&local, 0)) << TakeError().description;
        SysFreeString(local);
    }
    EXPECT_EQ("a3", ReadFileText(sample.aliceWeb + L"\\a.txt"));
    EXPECT_EQ("b1", ReadFileText(sample.aliceWeb + L"\\B.txt"));
    EXPECT_TRUE(IsReadOnly(sample.aliceWeb + L"\\B.txt"));

    // A folder outside the working folder, so that the files found there can come only from the
    // recursive call and not from the two calls above.
    const std::wstring target = sample.folder / L"latest";
    BSTR local = SysAllocString(target.c_str());
    EXPECT_EQ(S_OK, Lookup(database.Get(), L"$/Web")->Get(&local, VSSFLAG_RECURSYES)) << TakeError().description;
    SysFreeString(local);
    // The content of $/Web goes straight into the given folder; no further folder named Web is
    // made below it.
    EXPECT_EQ("a3", ReadFileText(target + L"\\a.txt"));
    EXPECT_EQ("b1", ReadFileText(target + L"\\B.txt"));
    EXPECT_TRUE(IsReadOnly(target + L"\\a.txt"));
}

TEST_F(ServerTest, LocalSpecNeedsAWorkingFolder) {
    tk::ComPtr<IVSSDatabase> database = Alice();
    ASSERT_TRUE(database);
    tk::ComPtr<IVSSItem> lib = Lookup(database.Get(), L"$/Lib");
    Bstr local;
    // Alice has no working folder that covers $/Lib, so no local path can be worked out. The
    // message has to name the project the user must set one for.
    EXPECT_FAILURE_MENTIONING(lib->get_LocalSpec(local.Put()), IID_IVSSItem, L"$/Lib");
    EXPECT_EQ(nullptr, local.Get());
    tk::ComPtr<IVSSItem> images = Lookup(database.Get(), L"$/Web/Images");
    // Images has none of its own but inherits from $/Web, which gives Alice's folder for it with
    // \Images added.
    ASSERT_EQ(S_OK, images->get_LocalSpec(local.Put()));
    EXPECT_EQ(0, _wcsicmp((sample.aliceWeb + L"\\Images").c_str(), local.Text().c_str()));
}

// A reader sees what another database object (another process, as well)
// committed, at its next call.
TEST_F(ServerTest, ChangesShowAtTheNextCall) {
    tk::ComPtr<IVSSDatabase> alice = Alice(), bob = Bob();
    ASSERT_TRUE(alice && bob);
    // All of Bob's items are looked up before Alice changes anything. They are then asked again
    // without a new lookup, so a copy of the state kept inside them would show.
    tk::ComPtr<IVSSItem> hisFile = Lookup(bob.Get(), L"$/Web/B.txt");
    tk::ComPtr<IVSSItem> hisWeb = Lookup(bob.Get(), L"$/Web");
    tk::ComPtr<IVSSItem> mine = Lookup(alice.Get(), L"$/Web/B.txt");
    ASSERT_EQ(S_OK, mine->Checkout(nullptr, nullptr, 0));
    EXPECT_EQ(1, LongOf(&IVSSItem::get_IsCheckedOut, hisFile.Get()));
    ASSERT_EQ(S_OK, mine->Checkin(nullptr, nullptr, 0));
    // The content was not edited, yet the check-in still makes version 2.
    EXPECT_EQ(2, LongOf(&IVSSItem::get_VersionNumber, hisFile.Get()));
    tk::ComPtr<IVSSItem> web = Lookup(alice.Get(), L"$/Web");
    ASSERT_EQ(S_OK, web->NewSubproject(Bstr(L"Fresh").Get(), nullptr, tk::ComPtr<IVSSItem>().Put()));
    tk::ComPtr<IVSSItems> items;
    hisWeb->get_Items(VARIANT_FALSE, items.Put());
    long count = 0;
    items->get_Count(&count);
    // Fresh, Images, a.txt and B.txt, read through the item for $/Web that Bob held from the
    // start.
    EXPECT_EQ(4, count);
}

// A count reads the project's own record only: with the chunk of its
// children's records gone, the project still lists and counts them, and
// each child's own read reports the damage, naming the chunk.
TEST_F(ServerTest, ACountReadsOnlyTheProjectsOwnRecord) {
    {
        // Fillers take the ids up to the next chunk (64 records a chunk),
        // so the children of $/Lib (in the first) have records in the second.
        std::shared_ptr<store::Database> db = store::Database::Open(sample.ini);
        store::Session admin = db->Trusted(L"Admin");
        const store::ItemId web = admin.Lookup(L"$/Web").id;
        const store::ItemId lib = admin.Lookup(L"$/Lib").id;
        // Gathers the many creations below into one unit, which Commit closes. It has to exist
        // before the first of them.
        store::Database::Batch batch(*db);
        int filler = 0;
        while (admin.NewSubproject(web, (L"filler" + std::to_wstring(filler++)).c_str(), L"").id < 63) continue;
        // The fillers stop at the first id of 63 or more, so that the next ids start at 64. With
        // 64 records a chunk, 63 / 64 is 0 and 64 / 64 is 1, which puts these three in the second
        // chunk. The assertion guards that reckoning.
        for (const wchar_t* name : {L"One", L"Two", L"Three"}) ASSERT_GE(admin.NewSubproject(lib, name, L"").id, 64u);
        batch.Commit();
        // Follows the commit, so that the new records are in the chunk files and deleting one of
        // them really removes them.
        db->Checkpoint();
    }
    // Chunks are numbered from 0, so 000001 is the second one. The record of $/Lib itself is in
    // the first and stays readable.
    const std::wstring second = sample.ini.substr(0, sample.ini.find_last_of(L'\\')) + L"\\data\\chunks\\000001";
    ASSERT_TRUE(DeleteFileW(second.c_str()));

    tk::ComPtr<IVSSDatabase> database = Alice();
    ASSERT_TRUE(database);
    tk::ComPtr<IVSSItem> lib = Lookup(database.Get(), L"$/Lib");
    ASSERT_TRUE(lib);
    tk::ComPtr<IVSSItems> items;
    EXPECT_SUCCESS_CLEARS(lib->get_Items(VARIANT_FALSE, items.Put()));
    ASSERT_TRUE(items);
    long count = 0;
    // The count comes from the list in the record of $/Lib. Opening the children to count them
    // would fail here.
    EXPECT_SUCCESS_CLEARS(items->get_Count(&count));
    EXPECT_EQ(3, count);
    tk::ComPtr<IVSSItem> child;
    Var first(1L);
    EXPECT_SUCCESS_CLEARS(items->get_Item(first.Get(), child.Put()));
    ASSERT_TRUE(child);
    // Even the name is available without the child's record, as it stands in the parent's list. In
    // order of name the children are One, Three, Two.
    EXPECT_EQ(L"One", NameOf(child.Get()));
    long state = 0;
    // This state is kept in the child's own record, so here the lost chunk has to come to light,
    // with its number in the message.
    EXPECT_FAILURE_MENTIONING(child->get_IsCheckedOut(&state), IID_IVSSItem, L"000001");
    tk::ComPtr<IVSSItems> grandchildren;
    EXPECT_FAILURE_MENTIONING(child->get_Items(VARIANT_FALSE, grandchildren.Put()), IID_IVSSItem, L"000001");
}

// A damaged store is reported through the error object, naming the damage;
// nothing crashes and nothing is rewritten.
TEST_F(ServerTest, DamagedStoreFailsWithADescription) {
    // Cut every item record and every history in half.
    const std::wstring data = sample.ini.substr(0, sample.ini.find_last_of(L'\\')) + L"\\data";
    // Brings the store's files up to date before they are cut. The temporary database object is
    // released at the end of the statement, so the test does not hold it open while it rewrites
    // them.
    store::Database::Open(sample.ini)->Checkpoint();
    std::vector<std::pair<std::wstring, std::string>> cut;
    // A std::function, captured by reference, because the lambda calls itself for subfolders and
    // has no name of its own to do that with.
    std::function<void(const std::wstring&)> halve = [&](const std::wstring& folder) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return;
        do {
            std::wstring name = found.cFileName;
            // Without this test the recursion would enter the same folder, or its parent, again
            // and again.
            if (name == L"." || name == L"..") continue;
            std::wstring full = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                halve(full);
                continue;
            }
            std::string content = ReadFileText(full);
            // Integer division, so 101 bytes become 50 and a file of one byte becomes empty.
            content.resize(content.size() / 2);
            WriteFileText(full, content);
            // Remembers the content as cut, so that the last loop of the test can compare each
            // file byte for byte and notice if the server wrote to it.
            cut.emplace_back(full, content);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    };
    // Only these two folders are cut. Whatever the login reads outside them stays whole.
    halve(data + L"\\chunks");
    halve(data + L"\\logs");
    // Guards against an empty test: with no file cut, the loop at the end would compare nothing
    // and pass.
    ASSERT_FALSE(cut.empty());

    // The users and the header are whole, so the login works; a lookup
    // through a cut record meets the damage.
    tk::ComPtr<IVSSDatabase> database = OpenDatabase(sample.ini, L"Alice", L"alice-pw");
    ASSERT_TRUE(database);
    tk::ComPtr<IVSSItem> none;
    // The path is valid in the sample, so the message has to speak of damage. Reporting the file
    // as not found would hide the real state.
    EXPECT_FAILURE_MENTIONING(database->get_VSSItem(Bstr(L"$/Web/a.txt").Get(), VARIANT_FALSE, none.Put()),
                              IID_IVSSDatabase, L"damaged");
    EXPECT_FALSE(none);
    // (Records in the intact first half of a chunk, the root's among them, still read.)

    // The damaged files are as they were cut: reported, never repaired.
    for (const auto& file : cut) EXPECT_EQ(file.second, ReadFileText(file.first)) << testing::PrintToString(file.first);
}
