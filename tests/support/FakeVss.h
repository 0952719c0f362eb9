#pragma once
// FakeVss: the test double of the SourceSafe automation server.
//
// An in-memory database behind the real interfaces of sourcesafe.h (the
// fake objects implement the generated abstract classes directly). A test
//   - builds a small database in a few lines,
//   - hands out database or item objects through plain pointers, or puts the
//     double behind the ProgID "SourceSafe" (FakeVssServer) so that
//     VssConnection::Open reaches it,
//   - makes any member fail (with or without an error object, with any
//     description, also an empty one), or leave its out-value missing,
//   - reads back every call with its arguments, and counts calls and live
//     objects.
//
//   FakeVss vss;
//   vss.Project(L"$/Web");
//   vss.File(L"$/Web/a.txt").CheckedOut(1, L"Bob").VersionNumber(3);
//   vss.Fail(L"get_Name").On(L"$/Web/a.txt").Describe(L"disk on fire");
//   tk::ComPtr<IVSSDatabase> db = vss.NewDatabase();
//   ... code under test ...
//   EXPECT_EQ(1u, vss.Count(L"get_Items"));
//   EXPECT_EQ(0x42, vss.Last(L"Checkout")->Int(2));
//
// Member names are the vtable names ("get_Name", "Checkout", "Open", "Next").
// IDispatch::GetTypeInfo is recorded too ("GetTypeInfo") and answers from our
// own type library (the one in sourcesafe.dll beside the test program), as
// the stand-in server does; failing it gives a server without type information.
// A bare name matches that member on every interface; "IVSSVersion::get_Username"
// names one interface. Targets are item specs as the double stores them
// ("$/Web/a.txt"); calls on the database object have the target "Database",
// on the class factory "Factory".
//
// Single-threaded (the test's STA thread). Fake objects keep the model alive,
// so a reference that outlives the FakeVss stays safe to call.
#include <windows.h>
#include <oleauto.h>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "toolkit/Com.h"
#include "sourcesafe.h"

namespace fake {

// One argument of a recorded call.
struct Arg {
    enum class Kind { Text, NullText, Int, Bool, Variant };
    Kind kind = Kind::Int;
    std::wstring text;     // Text; a Variant's value as text when it converts
    long number = 0;       // Int; Bool (0 or -1); a Variant's value as VT_I4 when it converts
    VARTYPE vt = VT_EMPTY; // Variant
    std::wstring ToString() const;
};

struct Call {
    std::wstring iface;    // "IVSSItem", "IVSSDatabase", "IVSSItems", ...
    std::wstring member;   // "get_Items"
    std::wstring target;   // item spec, "Database" or "Factory"
    long itemVersion = 0;  // for an item object from get_Version: its version, else 0
    std::vector<Arg> args;

    const std::wstring& Text(size_t i) const;  // text argument i ("" when null)
    bool IsNull(size_t i) const;                // text argument i was a null BSTR
    long Int(size_t i) const;
    VARTYPE Vt(size_t i) const;
    std::wstring ToString() const;              // "IVSSItem::Checkout($/a.txt, "c", "C:\x", 0x42)"
};

// A scripted fault. Matching calls first pass `skip` times, then fault `times`
// times (-1: for ever).
struct Fault {
    std::wstring member;
    std::wstring target;            // empty: any target
    HRESULT status = E_FAIL;        // returned; may be S_OK (with MissingOut or an error object)
    bool errorObject = false;       // leave an error object with `description`
    std::wstring description;
    bool missingOut = false;        // pointer out-values stay null, scalars untouched
    bool givesValue = false;        // a number member (a count, type, state, version) gives `value`
    long value = 0;
    int skip = 0;
    int times = -1;
    int hits = 0;                   // faults delivered so far

    Fault& On(const wchar_t* spec) { target = spec; return *this; }
    Fault& Describe(const wchar_t* text) { errorObject = true; description = text; return *this; }
    Fault& Status(HRESULT hr) { status = hr; return *this; }
    Fault& After(int calls) { skip = calls; return *this; }
    Fault& Times(int count) { times = count; return *this; }
    Fault& Once() { times = 1; return *this; }
    // With Status(S_OK): a number member that succeeds with a lie (a count of -5).
    Fault& Gives(long number) { givesValue = true; value = number; return *this; }
};

// An element of an item's history as the version enumeration yields it.
struct Version {
    enum class Element { Version, Integer, Unknown, Empty, NullDispatch };
    long number = 1;
    std::wstring user = L"Admin";
    DATE date = 38051.0 + 50829.0 / 86400.0;   // 5 March 2004 14:07:09
    std::wstring action;
    std::wstring label;
    std::wstring comment;
    Element element = Element::Version;  // anything but Version: not an IVSSVersion
};

// One project or file. Fields may be set to odd values freely (type 5,
// check-out state 3, negative version numbers).
struct Node {
    std::wstring spec;               // as stored: "$/", "$/Web", "$/Web/a.txt"
    std::wstring name;               // "" for "$/"
    long type = VSSITEM_PROJECT;
    Node* parent = nullptr;
    std::vector<Node*> children;     // in collection order
    bool deleted = false;
    bool hasLocalSpec = false;       // false: get_LocalSpec fails with a description
    std::wstring localSpec;
    long checkedOut = VSSFILE_NOTCHECKEDOUT;
    std::vector<std::wstring> checkoutUsers;
    std::wstring checkoutComment;    // every check-out's comment; a Checkout call sets it
    long versionNumber = 1;
    std::vector<Version> versions;   // newest first, as the enumeration yields them

    Node& Type(long t) { type = t; return *this; }
    Node& Deleted(bool d = true) { deleted = d; return *this; }
    Node& LocalSpec(const wchar_t* path) { hasLocalSpec = true; localSpec = path; return *this; }
    Node& NoLocalSpec() { hasLocalSpec = false; localSpec.clear(); return *this; }
    Node& CheckedOut(long state, const wchar_t* user = nullptr);   // adds the user to the check-outs
    Node& VersionNumber(long n) { versionNumber = n; return *this; }
    Node& AddVersion(const Version& v) { versions.push_back(v); return *this; }
};

struct User {
    std::wstring name;
    std::wstring password;
};

struct State;

class FakeVss {
    std::shared_ptr<State> state_;   // first: the public references below point into it

public:
    FakeVss();
    ~FakeVss();
    FakeVss(const FakeVss&) = delete;
    FakeVss& operator=(const FakeVss&) = delete;

    // --- the database ---
    // Creates the item (and missing parents, as projects). Specs are "$/" or
    // "$/A/B"; lookups ignore letter case, get_Spec gives this spelling.
    Node& Project(const wchar_t* spec);
    Node& File(const wchar_t* spec);
    Node& Root();
    Node* Find(const wchar_t* spec);              // null when absent
    Node& At(const wchar_t* spec);                // the node; fails the test when absent

    // Open: by default accepts any user and password. With users added and
    // CheckPasswords(true), an unknown user or a wrong password fails with a
    // description. get_UserName gives the stored spelling of a known user,
    // else the name as given (defaultUser when absent).
    FakeVss& AddUser(const wchar_t* name, const wchar_t* password = L"");
    FakeVss& CheckPasswords(bool check);
    std::wstring& defaultUser;        // "Admin"
    std::wstring& defaultIni;         // "C:\\VSS\\srcsafe.ini", given by an Open without a path
    // The server's current project per user (letter case ignored); "$/" when unset.
    void SetCurrentProject(const wchar_t* user, const wchar_t* project);
    std::wstring CurrentProject(const wchar_t* user) const;

    // --- objects ---
    tk::ComPtr<IVSSDatabase> NewDatabase();                // not opened; lookups work anyway
    tk::ComPtr<IVSSItem> NewItem(const wchar_t* spec);     // an item object without a database
    tk::ComPtr<IClassFactory> NewFactory();
    long LiveObjects() const;         // fake COM objects not yet released
    long LiveDatabases() const;
    long DatabasesCreated() const;

    // --- faults ---
    Fault& Fail(const wchar_t* member, HRESULT status = E_FAIL);
    Fault& MissingOut(const wchar_t* member);               // S_OK without the out-value
    void ClearFaults();
    // The type library GetTypeInfo answers from: a file beside the test
    // program ("sourcesafe.dll", the default, or a reshaped "shape-swapped.tlb").
    FakeVss& TypeLibrary(const wchar_t* fileName);
    // Successful calls leave the thread's error object as it is (the program
    // must not rely on the server clearing it); true makes them clear it.
    bool& clearErrorOnSuccess;        // false

    // --- the call log ---
    const std::vector<Call>& Calls() const;
    size_t CallCount() const;                                // all calls
    size_t Count(const wchar_t* member, const wchar_t* target = nullptr) const;
    const Call* Last(const wchar_t* member, const wchar_t* target = nullptr) const;  // null when none
    std::vector<Call> CallsOf(const wchar_t* member, const wchar_t* target = nullptr) const;
    void ClearCalls();
    std::wstring Dump() const;                               // every call, one a line
    std::string DumpUtf8() const;                            // for gtest messages
    // Runs after each call is recorded, before the member does its work.
    std::function<void(const Call&)>& onCall;
};

// Puts a FakeVss behind the ProgID "SourceSafe" for the lifetime of this
// object: CoRegisterClassObject for the class id that CLSIDFromProgID gives
// (CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE); revoked on destruction. When the
// ProgID is not registered in the prefix, it is registered machine-wide first
// with the stand-in server's class id.
class FakeVssServer {
public:
    explicit FakeVssServer(FakeVss& vss);
    ~FakeVssServer();
    FakeVssServer(const FakeVssServer&) = delete;
    FakeVssServer& operator=(const FakeVssServer&) = delete;
    HRESULT Status() const { return status_; }     // S_OK when installed
    bool Installed() const { return cookie_ != 0; }
private:
    DWORD cookie_ = 0;
    HRESULT status_ = E_FAIL;
};

// The thread's pending error description, taken (so it is no longer pending);
// false when none was pending.
bool TakeErrorDescription(std::wstring* description = nullptr);
// Leaves an error object with `description` pending on the thread.
void SetErrorDescription(const wchar_t* description);

std::string Utf8(const std::wstring& text);

} // namespace fake
