// Cost of the COM server's members as Korvane uses them, on a database with a
// project of 2,000 files and a file with 5,000 versions: lookups by path, a
// project listing with the tree's per-child reads, a whole history read
// through the enumerator, check out + check in, and IDispatch against the
// vtable. Needs sourcesafe.dll registered (scripts/register.sh).
//   server_com_calls [FOLDER]     (default: %TEMP%\korvane-server-bench)
#include "bench/BenchSupport.h"
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstdio>
#include <string>

#include "server/store/LocalFiles.h"
#include "server/store/Store.h"
#include "sourcesafe.h"

namespace {

constexpr int kFiles = 2000;
constexpr int kVersions = 5000;

double Now() { return bench::Seconds(); }

void Report(const char* what, double seconds, int count) {
    std::printf("%-52s %9.1f ms  %9.1f us each (%d)\n", what, seconds * 1000.0, seconds * 1e6 / count, count);
}

void WriteText(const std::wstring& path, const std::string& text) {
    store::WriteLocalFile(path, store::Bytes(text.begin(), text.end()), false);
}

std::wstring Build(const std::wstring& folder) {
    std::wstring ini = folder + L"\\srcsafe.ini";
    if (GetFileAttributesW(ini.c_str()) != INVALID_FILE_ATTRIBUTES) return ini;
    std::printf("building the database ...\n");
    double start = Now();
    store::CreateOptions options;
    options.passwordIterations = 1000;
    std::shared_ptr<store::Database> db = store::Database::Create(folder, options);
    store::Session admin = db->Trusted(L"Admin");
    std::wstring scratch = folder + L"\\scratch";
    store::CreateFolders(scratch);
    {
        store::Database::Batch batch(*db);
        store::ItemInfo big = admin.NewSubproject(store::kRootId, L"Big", nullptr);
        for (int i = 0; i < kFiles; ++i) {
            std::wstring path = scratch + L"\\file" + std::to_wstring(i) + L".txt";
            WriteText(path, "file " + std::to_string(i));
            admin.Add(big.id, path.c_str(), nullptr, 0);
            DeleteFileW(path.c_str());
        }
        store::ItemInfo deep = admin.NewSubproject(store::kRootId, L"Deep", nullptr);
        std::wstring path = scratch + L"\\history.txt";
        WriteText(path, "v1");
        store::ItemInfo file = admin.Add(deep.id, path.c_str(), nullptr, 0);
        for (int v = 2; v <= kVersions; ++v) {
            admin.Checkout(file.id, nullptr, path.c_str(), store::flags::RepReplace);
            WriteText(path, "v" + std::to_string(v));
            admin.Checkin(file.id, L"another version", path.c_str(), store::flags::UserRoNo);
        }
        batch.Commit();
        admin.SetWorkingFolder(store::kRootId, folder + L"\\work");
    }
    std::printf("built in %.1f s\n", Now() - start);
    return ini;
}

BSTR Text(const std::wstring& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

int Run(const std::wstring& folder) {
    std::wstring ini = Build(folder);
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(L"SourceSafe", &clsid))) {
        std::printf("sourcesafe.dll is not registered\n");
        return 1;
    }
    IVSSDatabase* db = nullptr;
    double start = Now();
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVSSDatabase, reinterpret_cast<void**>(&db))))
        return 1;
    BSTR iniText = Text(ini), user = Text(L"Admin");
    HRESULT hr = db->Open(iniText, user, nullptr);
    SysFreeString(iniText);
    SysFreeString(user);
    if (FAILED(hr)) return 1;
    Report("create + Open", Now() - start, 1);

    // Lookups by path, as the tree's SelectedItem makes them.
    start = Now();
    for (int i = 0; i < 1000; ++i) {
        BSTR spec = Text(L"$/Big/file" + std::to_wstring(i * 2) + L".txt");
        IVSSItem* item = nullptr;
        db->get_VSSItem(spec, VARIANT_FALSE, &item);
        SysFreeString(spec);
        if (item) item->Release();
    }
    Report("get_VSSItem of a file", Now() - start, 1000);

    // A listing with the reads the tree makes for each child.
    BSTR bigSpec = Text(L"$/Big");
    IVSSItem* big = nullptr;
    db->get_VSSItem(bigSpec, VARIANT_FALSE, &big);
    SysFreeString(bigSpec);
    if (!big) return 1;
    start = Now();
    IVSSItems* items = nullptr;
    big->get_Items(VARIANT_FALSE, &items);
    double listed = Now() - start;
    long count = 0;
    items->get_Count(&count);
    Report("get_Items of 2,000 files", listed, 1);
    start = Now();
    for (long i = 1; i <= count; ++i) {
        VARIANT index;
        VariantInit(&index);
        V_VT(&index) = VT_I4;
        V_I4(&index) = i;
        IVSSItem* child = nullptr;
        items->get_Item(index, &child);
        if (!child) continue;
        BSTR name = nullptr;
        long type = 0, state = 0;
        child->get_Name(&name);
        child->get_Type(&type);
        child->get_IsCheckedOut(&state);
        SysFreeString(name);
        child->Release();
    }
    Report("per child: get_Item, get_Name, get_Type, get_IsCheckedOut", Now() - start, static_cast<int>(count));
    items->Release();

    // A whole history, read as the history list reads it.
    BSTR deepSpec = Text(L"$/Deep/history.txt");
    IVSSItem* deep = nullptr;
    db->get_VSSItem(deepSpec, VARIANT_FALSE, &deep);
    SysFreeString(deepSpec);
    if (!deep) return 1;
    start = Now();
    IVSSVersions* versions = nullptr;
    deep->get_Versions(0, &versions);
    IUnknown* unknown = nullptr;
    versions->_NewEnum(&unknown);
    IEnumVARIANT* enumerator = nullptr;
    unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&enumerator));
    double opened = Now() - start;
    int records = 0;
    VARIANT element;
    VariantInit(&element);
    while (enumerator->Next(1, &element, nullptr) == S_OK) {
        IVSSVersion* version = nullptr;
        V_DISPATCH(&element)->QueryInterface(IID_IVSSVersion, reinterpret_cast<void**>(&version));
        long number = 0;
        DATE date = 0;
        BSTR who = nullptr, action = nullptr;
        version->get_VersionNumber(&number);
        version->get_Username(&who);
        version->get_Date(&date);
        version->get_Action(&action);
        SysFreeString(who);
        SysFreeString(action);
        version->Release();
        VariantClear(&element);
        ++records;
    }
    double read = Now() - start;
    Report("get_Versions + _NewEnum of 5,000 versions", opened, 1);
    Report("history, whole, with four reads per version", read, records);
    enumerator->Release();
    unknown->Release();
    versions->Release();

    // One change: check out, check in.
    std::wstring local = folder + L"\\bench-local.txt";
    BSTR localText = Text(local);
    start = Now();
    for (int i = 0; i < 20; ++i) {
        deep->Checkout(nullptr, localText, 0x200);
        WriteText(local, "bench " + std::to_string(i));
        deep->Checkin(nullptr, localText, 1);
    }
    Report("Checkout + Checkin", Now() - start, 20);
    SysFreeString(localText);

    // The same read through the vtable and through IDispatch.
    start = Now();
    for (int i = 0; i < 10000; ++i) {
        long type = 0;
        deep->get_Type(&type);
    }
    Report("get_Type through the vtable", Now() - start, 10000);
    IDispatch* dispatch = nullptr;
    deep->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    LPOLESTR name = const_cast<LPOLESTR>(L"Type");
    DISPID id = 0;
    dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    start = Now();
    for (int i = 0; i < 10000; ++i) {
        VARIANT result;
        VariantInit(&result);
        dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
        VariantClear(&result);
    }
    Report("get_Type through IDispatch::Invoke", Now() - start, 10000);
    dispatch->Release();
    deep->Release();
    big->Release();
    db->Release();
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring folder;
    if (argc > 1) {
        folder = argv[1];
    } else {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        folder = std::wstring(temp) + L"korvane-server-bench";
    }
    if (FAILED(CoInitialize(nullptr))) return 1;
    int rc = 1;
    try {
        rc = Run(folder);
    } catch (const store::StoreError& e) {
        std::printf("store error: %ls\n", e.Text().c_str());
    }
    CoUninitialize();
    return rc;
}
