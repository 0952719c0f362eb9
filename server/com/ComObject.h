/*
 * Holds the COM plumbing that the server's classes inherit. An object is born with one reference
 * owned by its creator, is reported to the module through ObjectCreated and ObjectDestroyed, and
 * deletes itself when its last reference goes. ComObject also answers late-bound calls: it fetches
 * the type information for its interface id and lets the OLE Automation functions find and call
 * the member.
 */
#pragma once
// Base of every object the server hands out: reference counting, the
// interfaces IUnknown, IDispatch (served from the embedded type library),
// ISupportErrorInfo and the object's own dual interface.
#include <windows.h>
#include <oleauto.h>
#include <atomic>
#include "ServerModule.h"

namespace vsscom {

template <class Interface>
class ComObject : public Interface, public ISupportErrorInfo {
public:
    explicit ComObject(REFIID iid) noexcept : iid_(iid) { ObjectCreated(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    const IID& InterfaceId() const noexcept { return iid_; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Interface and ISupportErrorInfo each bring an IUnknown of their own, so the cast has to
        // name one. IUnknown is given through Interface each time, because COM clients compare
        // that pointer to tell whether two references mean the same object.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, iid_))
            *out = static_cast<Interface*>(this);
        else if (IsEqualIID(iid, IID_ISupportErrorInfo))
            *out = static_cast<ISupportErrorInfo*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        // The new count is kept in a local, since refs_ is gone after the delete. The atomic
        // decrement lets just one thread see zero.
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        // GetTypeInfoCount says 1, so 0 is the only valid index.
        if (index != 0) return DISP_E_BADINDEX;
        return InterfaceTypeInfo(iid_, info);
    }
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        // COM reserves this parameter and requires IID_NULL in it.
        if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        if (!names || !ids) return E_POINTER;
        ITypeInfo* info = nullptr;
        HRESULT hr = InterfaceTypeInfo(iid_, &info);
        if (FAILED(hr)) return hr;
        hr = DispGetIDsOfNames(info, names, count, ids);
        info->Release();
        return hr;
    }
    STDMETHODIMP Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override {
        if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* info = nullptr;
        HRESULT hr = InterfaceTypeInfo(iid_, &info);
        if (FAILED(hr)) return hr;
        // The members themselves catch everything, so nothing unwinds
        // through the type library's call frames.
        hr = DispInvoke(static_cast<Interface*>(this), info, member, flags, params, result, exception, argError);
        info->Release();
        return hr;
    }

    // ISupportErrorInfo
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override {
        // S_OK tells an Automation client that error objects set by this interface's methods can
        // be relied on; for another interface the answer is S_FALSE.
        return IsEqualIID(iid, iid_) ? S_OK : S_FALSE;
    }

protected:
    // Protected, so that outside code has to go through Release, and virtual, so that the delete
    // there also runs the derived class's destructor.
    virtual ~ComObject() { ObjectDestroyed(); }

private:
    // A reference, not a copy: the id passed in must outlive the object, as the global IID
    // constants do.
    const IID& iid_;
    // Starts at 1 for the creator, who must call Release even when a QueryInterface on the new
    // object fails.
    std::atomic<ULONG> refs_{1};
};

// Base of the server's two objects without a dispatch interface (the class
// factory and the version enumerator): reference counting and the interfaces
// IUnknown and `Interface`.
template <class Interface>
class UnknownObject : public Interface {
public:
    explicit UnknownObject(REFIID iid) noexcept : iid_(iid) { ObjectCreated(); }
    UnknownObject(const UnknownObject&) = delete;
    UnknownObject& operator=(const UnknownObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Two interfaces are all there is here: a request for IDispatch or ISupportErrorInfo gets
        // E_NOINTERFACE.
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, iid_)) return E_NOINTERFACE;
        *out = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~UnknownObject() { ObjectDestroyed(); }

private:
    const IID& iid_;
    std::atomic<ULONG> refs_{1};
};

} // namespace vsscom
