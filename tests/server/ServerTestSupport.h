#pragma once
// Helpers for the tests of sourcesafe.dll: owning COM strings and VARIANTs
// made from and read as std::wstring, a temporary folder, a database built
// through the store, and the thread's pending error object. Counted
// references are the toolkit's tk::ComPtr.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <memory>
#include <string>
#include <vector>

#include "server/store/Store.h"
#include "toolkit/Com.h"
#include "tests/support/TempFolder.h"
#include "sourcesafe.h"

namespace servertest {

class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const std::wstring& text) : s_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(s_); }
    BSTR Get() const { return s_; }
    BSTR* Put() { SysFreeString(s_); s_ = nullptr; return &s_; }
    std::wstring Text() const { return s_ ? std::wstring(s_, SysStringLen(s_)) : std::wstring(); }
private:
    BSTR s_ = nullptr;
};

// A VT_I4 / VT_BSTR / any VARIANT, cleared on destruction.
class Var {
public:
    Var() { VariantInit(&v_); }
    explicit Var(long n) { VariantInit(&v_); V_VT(&v_) = VT_I4; V_I4(&v_) = n; }
    explicit Var(const wchar_t* text) { VariantInit(&v_); V_VT(&v_) = VT_BSTR; V_BSTR(&v_) = SysAllocString(text); }
    Var(const Var&) = delete;
    Var& operator=(const Var&) = delete;
    ~Var() { VariantClear(&v_); }
    VARIANT& Get() { return v_; }
private:
    VARIANT v_;
};

using testsupport::RemoveTree;
using testsupport::TempFolder;

void WriteFileText(const std::wstring& path, const std::string& content);
std::string ReadFileText(const std::wstring& path);
bool FileExists(const std::wstring& path);
bool IsReadOnly(const std::wstring& path);

// The thread's pending error object, taken (so it is gone afterwards).
struct PendingError {
    bool present = false;
    std::wstring description;
    std::wstring source;
    GUID guid = GUID_NULL;
};
PendingError TakeError();

// A database with users Admin (no password), Alice ("alice-pw"), Bob
// ("bob-pw"), and:
//   $/Web            working folder <work>\Alice\Web for Alice, <work>\Bob\Web for Bob
//   $/Web/a.txt      versions 1 "a1", 2 "a2", 3 "a3"
//   $/Web/B.txt      version 1 "b1"
//   $/Web/Images     project
//   $/Lib            project, no working folder
struct SampleDatabase {
    TempFolder folder{L"server"};
    std::wstring ini;           // <folder>\db\srcsafe.ini
    std::wstring aliceWeb;      // Alice's working folder of $/Web
    std::wstring bobWeb;
    SampleDatabase();
};

// CoCreateInstance through the ProgID, then Open.
tk::ComPtr<IVSSDatabase> CreateDatabase();
tk::ComPtr<IVSSDatabase> OpenDatabase(const std::wstring& ini, const std::wstring& user, const std::wstring& password);
tk::ComPtr<IVSSItem> Lookup(IVSSDatabase* database, const std::wstring& spec);

std::wstring SpecOf(IVSSItem* item);
std::wstring NameOf(IVSSItem* item);
long LongOf(HRESULT (STDMETHODCALLTYPE IVSSItem::*getter)(long*), IVSSItem* item);

// The history of an item as version numbers, newest first.
std::vector<long> VersionNumbers(IVSSItem* item, long flags);

// Folder of the running test program (build\bin).
std::wstring ProgramFolder();

} // namespace servertest
