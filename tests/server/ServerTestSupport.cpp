/*
 * Gives the server tests a ready database and short ways to drive it. SampleDatabase fills a new
 * store through the store's own classes, and the tests then open it by its ini path through COM,
 * as a client would. Failures while preparing files throw, whereas the helpers that read results
 * return a null pointer, an empty list or a marker value, so a test's own check fails and shows
 * it. The COM helpers need COM initialized on the calling thread.
 */
#include "ServerTestSupport.h"

#include <stdexcept>

namespace servertest {

void WriteFileText(const std::wstring& path, const std::string& content) {
    // CREATE_ALWAYS fails on a read-only file, so the attribute is cleared first. The result is
    // ignored because the file may not exist yet.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write a test file");
    DWORD written = 0;
    BOOL ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    // A short write counts as a failure too, so a test never goes on with half a file.
    if (!ok || written != content.size()) throw std::runtime_error("cannot write a test file");
}

// Returns the raw bytes, with line breaks as they are. A file that cannot be opened, for instance
// while a writer holds it, also reads as "<missing>", which then appears in the failed comparison.
std::string ReadFileText(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string content;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) content.append(buffer, read);
    CloseHandle(file);
    return content;
}

bool FileExists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A missing file gives false, so a false result alone does not prove that the file exists.
bool IsReadOnly(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

PendingError TakeError() {
    PendingError result;
    IErrorInfo* info = nullptr;
    // GetErrorInfo hands over the thread's error object and clears it, so call this on the same
    // thread right after the failing call; a second call finds nothing.
    if (GetErrorInfo(0, &info) != S_OK || !info) return result;
    result.present = true;
    BSTR text = nullptr;
    if (SUCCEEDED(info->GetDescription(&text)) && text) result.description = text;
    SysFreeString(text);
    // Reset so that a failing GetSource cannot lead to the description being freed twice.
    // SysFreeString accepts null.
    text = nullptr;
    if (SUCCEEDED(info->GetSource(&text)) && text) result.source = text;
    SysFreeString(text);
    info->GetGUID(&result.guid);
    info->Release();
    return result;
}

// Builds $/Web with Images, a.txt at version 3 and B.txt at version 1, and an empty $/Lib. Tests
// rely on these exact names, counts and texts.
SampleDatabase::SampleDatabase() {
    store::CreateOptions options;
    options.passwordIterations = 10000;   // the fewest the server accepts: tests need no slow hashes
    std::shared_ptr<store::Database> db = store::Database::Create(folder / L"db", options);
    ini = db->IniPath();
    db->AddUser(L"Alice", L"alice-pw");
    db->AddUser(L"Bob", L"bob-pw");

    store::Session admin = db->Trusted(L"Admin");
    store::ItemInfo web = admin.NewSubproject(store::kRootId, L"Web", L"web pages");
    admin.NewSubproject(store::kRootId, L"Lib", nullptr);
    admin.NewSubproject(web.id, L"Images", nullptr);

    CreateDirectoryW((folder / L"source").c_str(), nullptr);
    const std::wstring a = folder / L"source\\a.txt";
    const std::wstring b = folder / L"source\\B.txt";
    WriteFileText(a, "a1");
    store::ItemInfo fileA = admin.Add(web.id, a.c_str(), L"first", 0);
    WriteFileText(b, "b1");
    admin.Add(web.id, b.c_str(), nullptr, 0);

    // Versions 2 and 3 of a.txt, checked in by Admin from the source folder.
    for (const char* content : {"a2", "a3"}) {
        // The new text goes in between check-out and check-in, so the check-in picks it up from
        // the source folder.
        admin.Checkout(fileA.id, nullptr, a.c_str(), 0);
        WriteFileText(a, content);
        // Widens the two characters of the content, so "a2" gives the comment "made a2"; other
        // contents must also be at least two characters long.
        admin.Checkin(fileA.id, (std::wstring(L"made ") + std::wstring(content, content + 2)).c_str(), a.c_str(), 0);
    }

    aliceWeb = folder / L"Alice\\Web";
    bobWeb = folder / L"Bob\\Web";
    // Set on $/Web, so a Get of a.txt without a path by Alice lands in Alice\Web\a.txt.
    db->Trusted(L"Alice").SetWorkingFolder(web.id, aliceWeb);
    db->Trusted(L"Bob").SetWorkingFolder(web.id, bobWeb);
}

tk::ComPtr<IVSSDatabase> CreateDatabase() {
    tk::ComPtr<IVSSDatabase> database;
    CLSID clsid;
    // Needs the server to be registered under this name; otherwise the caller gets a null pointer.
    if (FAILED(CLSIDFromProgID(L"SourceSafe", &clsid))) return database;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVSSDatabase,
                     reinterpret_cast<void**>(database.Put()));
    return database;
}

tk::ComPtr<IVSSDatabase> OpenDatabase(const std::wstring& ini, const std::wstring& user, const std::wstring& password) {
    tk::ComPtr<IVSSDatabase> database = CreateDatabase();
    if (!database) return database;
    Bstr i(ini), u(user), p(password);
    // Dropping the object when Open fails lets a single null test cover both a missing server and
    // a refused login.
    if (FAILED(database->Open(i.Get(), u.Get(), p.Get()))) database.Reset();
    return database;
}

// The status is not passed on; callers test the returned pointer instead.
tk::ComPtr<IVSSItem> Lookup(IVSSDatabase* database, const std::wstring& spec) {
    tk::ComPtr<IVSSItem> item;
    Bstr s(spec);
    database->get_VSSItem(s.Get(), VARIANT_FALSE, item.Put());
    return item;
}

std::wstring SpecOf(IVSSItem* item) {
    Bstr text;
    if (FAILED(item->get_Spec(text.Put()))) return L"<failed>";
    return text.Text();
}

std::wstring NameOf(IVSSItem* item) {
    Bstr text;
    if (FAILED(item->get_Name(text.Put()))) return L"<failed>";
    return text.Text();
}

// Taking the getter as a member pointer lets one helper serve the version number, the check-out
// state and other long properties. -12345 marks a failed call and also one that succeeded without
// setting the value.
long LongOf(HRESULT (STDMETHODCALLTYPE IVSSItem::*getter)(long*), IVSSItem* item) {
    long value = -12345;
    if (FAILED((item->*getter)(&value))) return -12345;
    return value;
}

// Walks the collection through its enumerator, as For Each does in a script, and keeps the order
// it gives. An empty list may also mean that the enumerator could not be had.
std::vector<long> VersionNumbers(IVSSItem* item, long flags) {
    std::vector<long> numbers;
    tk::ComPtr<IVSSVersions> versions;
    if (FAILED(item->get_Versions(flags, versions.Put()))) return numbers;
    tk::ComPtr<IUnknown> unknown;
    if (FAILED(versions->_NewEnum(unknown.Put()))) return numbers;
    tk::ComPtr<IEnumVARIANT> enumerator;
    if (FAILED(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(enumerator.Put())))) return numbers;
    for (;;) {
        VARIANT element;
        VariantInit(&element);
        ULONG fetched = 0;
        // One element is asked for at a time, so anything but S_OK means the end or an error.
        if (enumerator->Next(1, &element, &fetched) != S_OK) break;
        tk::ComPtr<IVSSVersion> version;
        if (V_VT(&element) == VT_DISPATCH && V_DISPATCH(&element))
            V_DISPATCH(&element)->QueryInterface(IID_IVSSVersion, reinterpret_cast<void**>(version.Put()));
        // An element that is no version stays in the list as -1, so the count still matches the
        // enumeration.
        long number = -1;
        if (version) version->get_VersionNumber(&number);
        numbers.push_back(number);
        // Releases the reference the enumerator handed out; version holds its own from
        // QueryInterface.
        VariantClear(&element);
    }
    return numbers;
}

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    // The result has no trailing backslash, so callers add one before a file name.
    return folder.substr(0, folder.find_last_of(L'\\'));
}

} // namespace servertest
