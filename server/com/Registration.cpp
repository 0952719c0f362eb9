// Self-registration: the class, the ProgIDs "SourceSafe" and "SourceSafe.1"
// and the type library, machine-wide (HKLM\Software\Classes) or for the
// current user alone (HKCU\Software\Classes). DllRegisterServer registers
// machine-wide and falls back to the current user when that is denied;
// DllInstall with "user" registers per-user directly ("regsvr32 /n /i:user").
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <string>
#include <vector>

#include "ServerModule.h"
#include "sourcesafe.h"

namespace vsscom {
namespace {

const wchar_t kProgId[] = L"SourceSafe";
// The class's ProgID value names this one, and CurVer under the plain ProgID leads here too.
const wchar_t kVersionedProgId[] = L"SourceSafe.1";
const wchar_t kDescription[] = L"SourceSafe database";
// The type library marshaller, the proxy of every oleautomation interface.
const wchar_t kTypeLibMarshaller[] = L"{00020424-0000-0000-C000-000000000046}";

// Picks the registry root for the whole operation. Paths are built under Software\Classes of that
// root and not under HKEY_CLASSES_ROOT, which is a merged view of both.
enum class Scope { Machine, User };

HKEY RootOf(Scope scope) { return scope == Scope::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

std::wstring GuidText(REFGUID guid) {
    // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

std::wstring ClassesPath(const std::wstring& subkey) { return L"Software\\Classes\\" + subkey; }

// Writes one string value; an empty name is the key's default value.
LONG WriteValue(Scope scope, const std::wstring& subkey, const wchar_t* name, const std::wstring& value) {
    HKEY key = nullptr;
    // Missing parent keys are created on the way, so callers may write a nested key such as
    // CLSID\{...}\ProgID without creating its parents first.
    LONG rc = RegCreateKeyExW(RootOf(scope), ClassesPath(subkey).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    // The size is in bytes and includes the terminating zero: "1.0" is stored as (3 + 1) * 2 = 8
    // bytes.
    rc = RegSetValueExW(key, name && *name ? name : nullptr, 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return rc;
}

std::wstring ReadValue(Scope scope, const std::wstring& subkey, const wchar_t* name) {
    // A value that is missing, not a string or too long for the buffer reads as an empty string.
    // RemoveClassKeys then sees no match and leaves that ProgID alone.
    wchar_t buffer[260] = {};
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    if (RegGetValueW(RootOf(scope), ClassesPath(subkey).c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return std::wstring();
    return buffer;
}

// The subkey must not be empty, or the path would be Software\Classes itself and the whole branch
// would go.
void DeleteTree(Scope scope, const std::wstring& subkey) {
    // The second call removes the key itself if the first left it standing. Both results are
    // ignored, so deleting a key that does not exist is no error.
    RegDeleteTreeW(RootOf(scope), ClassesPath(subkey).c_str());
    RegDeleteKeyW(RootOf(scope), ClassesPath(subkey).c_str());
}

struct InterfaceEntry {
    IID iid;
    std::wstring name;
};

// The interfaces described by the embedded type library.
std::vector<InterfaceEntry> LibraryInterfaces(ITypeLib* library) {
    std::vector<InterfaceEntry> result;
    UINT count = library->GetTypeInfoCount();
    for (UINT i = 0; i < count; ++i) {
        TYPEKIND kind;
        // Dual interfaces are reported as TKIND_DISPATCH, so both kinds have to be accepted;
        // classes, enums and aliases are passed over. An entry that cannot be read is skipped and
        // does not end the listing.
        if (FAILED(library->GetTypeInfoType(i, &kind)) || (kind != TKIND_DISPATCH && kind != TKIND_INTERFACE))
            continue;
        ITypeInfo* info = nullptr;
        if (FAILED(library->GetTypeInfo(i, &info))) continue;
        TYPEATTR* attr = nullptr;
        if (SUCCEEDED(info->GetTypeAttr(&attr))) {
            BSTR name = nullptr;
            // name stays null if there is no documentation, which gives an empty name below;
            // SysFreeString accepts null.
            info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
            result.push_back(InterfaceEntry{attr->guid, name ? name : L""});
            SysFreeString(name);
            info->ReleaseTypeAttr(attr);
        }
        info->Release();
    }
    return result;
}

HRESULT LoadOwnLibrary(const std::wstring& path, ITypeLib** library) {
    // REGKIND_NONE loads the library without writing to the registry, so registration happens only
    // where Register asks for it.
    return LoadTypeLibEx(path.c_str(), REGKIND_NONE, library);
}

// The keys RegisterTypeLib writes machine-wide, written under the user's
// classes (RegisterTypeLibForUser writes machine-wide under Wine).
LONG RegisterLibraryForUser(ITypeLib* library, const std::wstring& path) {
    const std::wstring libId = GuidText(LIBID_SourceSafeTypeLib);
    const std::wstring libKey = L"TypeLib\\" + libId + L"\\1.0";
    // "C:\Apps\server.dll" gives "C:\Apps", without the trailing backslash.
    std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    // From here on rc carries the first failure, and each later write runs only while it is
    // ERROR_SUCCESS. Keys already written stay; Register removes them when this returns an error.
    LONG rc = WriteValue(Scope::User, libKey, nullptr, L"Korvane SourceSafe stand-in server");
    if (rc == ERROR_SUCCESS) rc = WriteValue(Scope::User, libKey + L"\\0\\win32", nullptr, path);
    if (rc == ERROR_SUCCESS) rc = WriteValue(Scope::User, libKey + L"\\FLAGS", nullptr, L"0");
    if (rc == ERROR_SUCCESS) rc = WriteValue(Scope::User, libKey + L"\\HELPDIR", nullptr, folder);
    for (const InterfaceEntry& entry : LibraryInterfaces(library)) {
        if (rc != ERROR_SUCCESS) break;
        const std::wstring key = L"Interface\\" + GuidText(entry.iid);
        rc = WriteValue(Scope::User, key, nullptr, entry.name);
        if (rc == ERROR_SUCCESS) rc = WriteValue(Scope::User, key + L"\\ProxyStubClsid32", nullptr, kTypeLibMarshaller);
        if (rc == ERROR_SUCCESS) rc = WriteValue(Scope::User, key + L"\\ProxyStubClsid", nullptr, kTypeLibMarshaller);
        // The marshaller finds an interface's description through this library id and the version
        // beside it, so "1.0" must agree with the version in libKey.
        if (rc == ERROR_SUCCESS) rc = WriteValue(Scope::User, key + L"\\TypeLib", nullptr, libId);
        if (rc == ERROR_SUCCESS) rc = WriteValue(Scope::User, key + L"\\TypeLib", L"Version", L"1.0");
    }
    return rc;
}

void UnregisterLibrary(Scope scope, ITypeLib* library) {
    // Machine-wide the system undoes its own registration and needs no loaded library.
    if (scope == Scope::Machine) {
        UnRegisterTypeLib(LIBID_SourceSafeTypeLib, 1, 0, LOCALE_NEUTRAL, SYS_WIN32);
        return;
    }
    // The interface ids come only from the library. Without it the Interface keys stay and just
    // the TypeLib key is removed.
    if (library) {
        for (const InterfaceEntry& entry : LibraryInterfaces(library))
            DeleteTree(Scope::User, L"Interface\\" + GuidText(entry.iid));
    }
    DeleteTree(Scope::User, L"TypeLib\\" + GuidText(LIBID_SourceSafeTypeLib));
}

// The class and its ProgIDs; a ProgID that names another class is not ours
// to remove.
void RemoveClassKeys(Scope scope) {
    const std::wstring clsid = GuidText(CLSID_VSSDatabase);
    for (const wchar_t* progId : {kProgId, kVersionedProgId}) {
        // The ProgID goes only if its CLSID value is our class. Case is ignored because the hex
        // digits of a GUID may be written either way.
        if (_wcsicmp(ReadValue(scope, std::wstring(progId) + L"\\CLSID", nullptr).c_str(), clsid.c_str()) == 0)
            DeleteTree(scope, progId);
    }
    DeleteTree(scope, L"CLSID\\" + clsid);
}

void Unregister(Scope scope) {
    ITypeLib* library = nullptr;
    std::wstring path = ModulePath();
    // The library serves only to list the interfaces, so failing to load it does not stop the rest
    // of the removal.
    if (!path.empty() && FAILED(LoadOwnLibrary(path, &library))) library = nullptr;
    UnregisterLibrary(scope, library);
    if (library) library->Release();
    RemoveClassKeys(scope);
}

HRESULT Register(Scope scope) {
    const std::wstring path = ModulePath();
    if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
    const std::wstring clsid = GuidText(CLSID_VSSDatabase);
    const std::wstring libId = GuidText(LIBID_SourceSafeTypeLib);
    const std::wstring classKey = L"CLSID\\" + clsid;

    ITypeLib* library = nullptr;
    // Loaded before the first write, so a module whose type library cannot be read leaves the
    // registry untouched.
    HRESULT hr = LoadOwnLibrary(path, &library);
    if (FAILED(hr)) return hr;

    struct Value {
        std::wstring key;
        const wchar_t* name;
        std::wstring value;
    };
    // The entries refer to each other: the class names both ProgIDs, and each ProgID's CLSID value
    // names the class. RemoveClassKeys depends on that last value to recognise a ProgID as ours.
    const Value values[] = {
        {classKey, nullptr, kDescription},
        {classKey + L"\\InprocServer32", nullptr, path},
        {classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {classKey + L"\\ProgID", nullptr, kVersionedProgId},
        {classKey + L"\\VersionIndependentProgID", nullptr, kProgId},
        {classKey + L"\\TypeLib", nullptr, libId},
        {classKey + L"\\Version", nullptr, L"1.0"},
        {kProgId, nullptr, kDescription},
        {std::wstring(kProgId) + L"\\CLSID", nullptr, clsid},
        {std::wstring(kProgId) + L"\\CurVer", nullptr, kVersionedProgId},
        {kVersionedProgId, nullptr, kDescription},
        {std::wstring(kVersionedProgId) + L"\\CLSID", nullptr, clsid},
    };
    // Registry calls report in rc and COM calls in hr. The branches below bring both together in
    // hr, which alone decides on the cleanup and the result.
    LONG rc = ERROR_SUCCESS;
    for (const Value& v : values) {
        rc = WriteValue(scope, v.key, v.name, v.value);
        if (rc != ERROR_SUCCESS) break;
    }
    if (rc == ERROR_SUCCESS) {
        if (scope == Scope::Machine) {
            hr = RegisterTypeLib(library, const_cast<LPOLESTR>(path.c_str()), nullptr);
        } else {
            rc = RegisterLibraryForUser(library, path);
            // ERROR_SUCCESS maps to S_OK, so this conversion covers success as well. After a
            // failure the user's library keys are taken out again while the library is still
            // loaded to name its interfaces.
            hr = HRESULT_FROM_WIN32(rc);
            if (FAILED(hr)) UnregisterLibrary(scope, library);
        }
    } else {
        hr = HRESULT_FROM_WIN32(rc);
    }
    library->Release();
    // Leave no half-written class behind. (A machine-wide type library that
    // failed to register is left to RegisterTypeLib, which wrote it.)
    if (FAILED(hr)) RemoveClassKeys(scope);
    return hr;
}

bool IsAccessDenied(HRESULT hr) {
    // The type library functions report a refused registry write with a code of their own, so both
    // codes count as denied.
    return hr == E_ACCESSDENIED || hr == TYPE_E_REGISTRYACCESS;
}

// Exceptions must not cross the exported C functions. Whatever is thrown becomes E_OUTOFMEMORY,
// and unlike Guarded no error object is left.
template <class Body>
HRESULT Guard(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

} // namespace
} // namespace vsscom

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    using namespace vsscom;
    return Guard([] {
        // By the time this returns a denial, Register has already run its own cleanup for the
        // machine, so the attempt for the user starts separately.
        HRESULT hr = Register(Scope::Machine);
        if (IsAccessDenied(hr)) hr = Register(Scope::User);   // no administrator rights
        return hr;
    });
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    using namespace vsscom;
    return Guard([] {
        // Registration may have ended up in either scope, so both are removed. Their results are
        // not collected, and missing keys do not make this fail.
        Unregister(Scope::Machine);
        Unregister(Scope::User);
        return S_OK;
    });
}

// "user": this user alone; "machine" or nothing: machine-wide.
extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR commandLine) {
    using namespace vsscom;
    return Guard([&] {
        Scope scope;
        // Null, empty and "machine" mean the same, and case does not matter. Other text is refused
        // before the registry is touched.
        if (!commandLine || !*commandLine || _wcsicmp(commandLine, L"machine") == 0)
            scope = Scope::Machine;
        else if (_wcsicmp(commandLine, L"user") == 0)
            scope = Scope::User;
        else
            return E_INVALIDARG;
        if (!install) {
            Unregister(scope);
            return S_OK;
        }
        return Register(scope);
    });
}
