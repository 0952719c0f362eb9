// The DLL's entry points (besides registration): the class factory of the
// database object and the unload check.
#include <windows.h>
#include <objbase.h>
#include <new>

#include "ComObject.h"
#include "DatabaseObject.h"
#include "ServerModule.h"
#include "sourcesafe.h"

namespace vsscom {
namespace {

class DatabaseFactory final : public UnknownObject<IClassFactory> {
public:
    DatabaseFactory() noexcept : UnknownObject(IID_IClassFactory) {}

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The database object has no support for an outer object that would take over its
        // IUnknown.
        if (outer) return CLASS_E_NOAGGREGATION;
        IVSSDatabase* database = nullptr;
        HRESULT hr = CreateDatabaseObject(&database);
        if (FAILED(hr)) return hr;
        // The new object holds one reference and a successful QueryInterface makes it two, so the
        // Release leaves the caller's one. If `iid` is not supported, the same Release takes the
        // count from 1 to 0 and destroys the object.
        hr = database->QueryInterface(iid, out);
        database->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        // Qualified, because the plain name would find this method and recurse.
        vsscom::LockServer(lock != FALSE);
        return S_OK;
    }
};

} // namespace
} // namespace vsscom

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // Thread notifications stay on: the static runtime needs them.
    if (reason == DLL_PROCESS_ATTACH) vsscom::SetModuleHandle(instance);
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_VSSDatabase)) return CLASS_E_CLASSNOTAVAILABLE;
    vsscom::DatabaseFactory* factory = new (std::nothrow) vsscom::DatabaseFactory();
    if (!factory) return E_OUTOFMEMORY;
    HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    // Type information is let go only once CanUnload agrees, since a living object still needs it
    // for late-bound calls.
    if (!vsscom::CanUnload()) return S_FALSE;
    vsscom::ReleaseTypeInfo();
    return S_OK;
}
