// The check of the server's interfaces against the slots Korvane calls.
#include "vss/ServerShape.h"

#include <oleauto.h>
#include <ocidl.h>
#include <string>
#include <vector>
#include "sourcesafe.h"
#include "toolkit/Com.h"

namespace {

// The slots follow sourcesafe.idl: each interface's own members start at
// slot 7, after IUnknown's three and IDispatch's four. A test compares this
// table with the type library widl makes from the IDL.
const ServerMember kMembers[] = {
    {L"IVSSCheckout", L"Username", INVOKE_PROPERTYGET, 7, 1, nullptr},
    {L"IVSSCheckout", L"Date", INVOKE_PROPERTYGET, 8, 1, nullptr},
    {L"IVSSCheckout", L"LocalSpec", INVOKE_PROPERTYGET, 9, 1, nullptr},
    {L"IVSSCheckout", L"VersionNumber", INVOKE_PROPERTYGET, 10, 1, nullptr},
    {L"IVSSCheckout", L"Comment", INVOKE_PROPERTYGET, 11, 1, nullptr},

    {L"IVSSCheckouts", L"Count", INVOKE_PROPERTYGET, 7, 1, nullptr},
    {L"IVSSCheckouts", L"Item", INVOKE_PROPERTYGET, 8, 2, L"IVSSCheckout"},

    {L"IVSSVersion", L"VersionNumber", INVOKE_PROPERTYGET, 7, 1, nullptr},
    {L"IVSSVersion", L"Username", INVOKE_PROPERTYGET, 8, 1, nullptr},
    {L"IVSSVersion", L"Date", INVOKE_PROPERTYGET, 9, 1, nullptr},
    {L"IVSSVersion", L"Action", INVOKE_PROPERTYGET, 10, 1, nullptr},
    {L"IVSSVersion", L"Label", INVOKE_PROPERTYGET, 11, 1, nullptr},
    {L"IVSSVersion", L"Comment", INVOKE_PROPERTYGET, 12, 1, nullptr},

    {L"IVSSVersions", L"_NewEnum", INVOKE_FUNC, 7, 1, nullptr},

    {L"IVSSItems", L"Count", INVOKE_PROPERTYGET, 7, 1, nullptr},
    {L"IVSSItems", L"Item", INVOKE_PROPERTYGET, 8, 2, L"IVSSItem"},

    {L"IVSSItem", L"Spec", INVOKE_PROPERTYGET, 7, 1, nullptr},
    {L"IVSSItem", L"Name", INVOKE_PROPERTYGET, 8, 1, nullptr},
    {L"IVSSItem", L"Type", INVOKE_PROPERTYGET, 9, 1, nullptr},
    {L"IVSSItem", L"LocalSpec", INVOKE_PROPERTYGET, 10, 1, nullptr},
    {L"IVSSItem", L"Parent", INVOKE_PROPERTYGET, 11, 1, L"IVSSItem"},
    {L"IVSSItem", L"VersionNumber", INVOKE_PROPERTYGET, 12, 1, nullptr},
    {L"IVSSItem", L"IsCheckedOut", INVOKE_PROPERTYGET, 13, 1, nullptr},
    {L"IVSSItem", L"Checkouts", INVOKE_PROPERTYGET, 14, 1, L"IVSSCheckouts"},
    {L"IVSSItem", L"Items", INVOKE_PROPERTYGET, 15, 2, L"IVSSItems"},
    {L"IVSSItem", L"Versions", INVOKE_PROPERTYGET, 16, 2, L"IVSSVersions"},
    {L"IVSSItem", L"Version", INVOKE_PROPERTYGET, 17, 2, L"IVSSItem"},
    {L"IVSSItem", L"Checkout", INVOKE_FUNC, 18, 3, nullptr},
    {L"IVSSItem", L"UndoCheckout", INVOKE_FUNC, 19, 2, nullptr},
    {L"IVSSItem", L"Checkin", INVOKE_FUNC, 20, 3, nullptr},
    {L"IVSSItem", L"Get", INVOKE_FUNC, 21, 2, nullptr},
    {L"IVSSItem", L"Label", INVOKE_FUNC, 22, 2, nullptr},
    {L"IVSSItem", L"Add", INVOKE_FUNC, 23, 4, L"IVSSItem"},
    {L"IVSSItem", L"NewSubproject", INVOKE_FUNC, 24, 3, L"IVSSItem"},

    {L"IVSSDatabase", L"Open", INVOKE_FUNC, 7, 3, nullptr},
    {L"IVSSDatabase", L"UserName", INVOKE_PROPERTYGET, 8, 1, nullptr},
    {L"IVSSDatabase", L"SrcSafeIni", INVOKE_PROPERTYGET, 9, 1, nullptr},
    {L"IVSSDatabase", L"CurrentProject", INVOKE_PROPERTYGET, 10, 1, nullptr},
    {L"IVSSDatabase", L"CurrentProject", INVOKE_PROPERTYPUT, 11, 1, nullptr},
    {L"IVSSDatabase", L"VSSItem", INVOKE_PROPERTYGET, 12, 3, L"IVSSItem"},
};

// The interfaces by the ids Korvane knows them by; a server that hands one
// out as a member's result may give it another id.
struct KnownInterface {
    const wchar_t* name;
    const IID* iid;
};
const KnownInterface kInterfaces[] = {
    {L"IVSSDatabase", &IID_IVSSDatabase},   {L"IVSSItem", &IID_IVSSItem},
    {L"IVSSItems", &IID_IVSSItems},         {L"IVSSCheckouts", &IID_IVSSCheckouts},
    {L"IVSSCheckout", &IID_IVSSCheckout},   {L"IVSSVersions", &IID_IVSSVersions},
    {L"IVSSVersion", &IID_IVSSVersion},
};

// More than this many problems are summed up as a count.
const size_t kProblemsNamed = 4;

bool SameName(const wchar_t* a, const wchar_t* b) {
    return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;   // automation names ignore case
}

const wchar_t* KindText(INVOKEKIND kind) {
    switch (kind) {
    case INVOKE_PROPERTYGET: return L"a property get";
    case INVOKE_PROPERTYPUT: return L"a property put";
    case INVOKE_PROPERTYPUTREF: return L"a property put by reference";
    default: return L"a method";
    }
}

// Owning views of a type's attributes and of one function's description.
class TypeAttr {
public:
    explicit TypeAttr(ITypeInfo* info) : info_(info) {
        if (FAILED(info_->GetTypeAttr(&attr_))) attr_ = nullptr;
    }
    ~TypeAttr() { if (attr_) info_->ReleaseTypeAttr(attr_); }
    TypeAttr(const TypeAttr&) = delete;
    TypeAttr& operator=(const TypeAttr&) = delete;
    const TYPEATTR* operator->() const noexcept { return attr_; }
    explicit operator bool() const noexcept { return attr_ != nullptr; }
private:
    ITypeInfo* info_;
    TYPEATTR* attr_ = nullptr;
};

class FuncDesc {
public:
    FuncDesc(ITypeInfo* info, UINT index) : info_(info) {
        if (FAILED(info_->GetFuncDesc(index, &desc_))) desc_ = nullptr;
    }
    ~FuncDesc() { if (desc_) info_->ReleaseFuncDesc(desc_); }
    FuncDesc(const FuncDesc&) = delete;
    FuncDesc& operator=(const FuncDesc&) = delete;
    const FUNCDESC* operator->() const noexcept { return desc_; }
    explicit operator bool() const noexcept { return desc_ != nullptr; }
private:
    ITypeInfo* info_;
    FUNCDESC* desc_ = nullptr;
};

// What the check needs of one function of the server's description.
struct Function {
    std::wstring name;
    INVOKEKIND kind;
    FUNCKIND funcKind;
    CALLCONV callConv;
    int slot;
    int params;
    HREFTYPE result;          // the interface of an [out, retval] result, else 0
    bool hasResult;
};

// The description of the interface a vtable call goes through: a dual
// interface's dispatch description leads to its vtable one. Null when the
// type has no vtable (a dispinterface only) or is no interface.
tk::ComPtr<ITypeInfo> VtableView(ITypeInfo* info) {
    TypeAttr attr(info);
    if (!attr) return nullptr;
    if (attr->typekind == TKIND_INTERFACE) return tk::ComPtr<ITypeInfo>(info);
    if (attr->typekind != TKIND_DISPATCH || !(attr->wTypeFlags & TYPEFLAG_FDUAL)) return nullptr;
    HREFTYPE ref = 0;
    if (FAILED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref))) return nullptr;
    tk::ComPtr<ITypeInfo> view;
    if (FAILED(info->GetRefTypeInfo(ref, view.Put()))) return nullptr;
    TypeAttr viewAttr(view.Get());
    if (!viewAttr || viewAttr->typekind != TKIND_INTERFACE) return nullptr;
    return view;
}

// An interface's own functions and those it inherits (their slots count from
// the start of the vtable either way); IDispatch's own are never asked for.
void AddFunctions(ITypeInfo* info, int depth, std::vector<Function>& functions) {
    TypeAttr attr(info);
    if (!attr || attr->typekind != TKIND_INTERFACE) return;
    if (attr->cImplTypes > 0 && depth < 8) {
        HREFTYPE ref = 0;
        tk::ComPtr<ITypeInfo> base;
        if (SUCCEEDED(info->GetRefTypeOfImplType(0, &ref)) && SUCCEEDED(info->GetRefTypeInfo(ref, base.Put())) && base) {
            TypeAttr baseAttr(base.Get());
            if (baseAttr && !IsEqualGUID(baseAttr->guid, IID_IDispatch) && !IsEqualGUID(baseAttr->guid, IID_IUnknown))
                AddFunctions(base.Get(), depth + 1, functions);
        }
    }
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FuncDesc desc(info, i);
        if (!desc) continue;
        BSTR name = nullptr;
        UINT names = 0;
        if (FAILED(info->GetNames(desc->memid, &name, 1, &names)) || names == 0) continue;
        tk::BStr owned = tk::BStr::Adopt(name);
        Function f;
        f.name = owned.IsNull() ? std::wstring() : std::wstring(owned.Get(), SysStringLen(owned.Get()));
        f.kind = desc->invkind;
        f.funcKind = desc->funckind;
        f.callConv = desc->callconv;
        f.slot = desc->oVft / static_cast<int>(sizeof(void*));
        f.params = desc->cParams;
        f.result = 0;
        f.hasResult = false;
        // An [out, retval] interface result: a pointer to a pointer to a
        // user-defined type.
        if (desc->cParams > 0) {
            const TYPEDESC& type = desc->lprgelemdescParam[desc->cParams - 1].tdesc;
            if (type.vt == VT_PTR && type.lptdesc && type.lptdesc->vt == VT_PTR && type.lptdesc->lptdesc &&
                type.lptdesc->lptdesc->vt == VT_USERDEFINED) {
                f.result = type.lptdesc->lptdesc->hreftype;
                f.hasResult = true;
            }
        }
        functions.push_back(std::move(f));
    }
}

std::vector<Function> FunctionsOf(ITypeInfo* info) {
    std::vector<Function> functions;
    AddFunctions(info, 0, functions);
    return functions;
}

const IID* KnownId(const wchar_t* iface) {
    for (const KnownInterface& known : kInterfaces)
        if (SameName(known.name, iface)) return known.iid;
    return nullptr;
}

class ShapeCheck {
public:
    explicit ShapeCheck(IUnknown* database) {
        tk::ComPtr<ITypeInfo> described = DescriptionOf(database);
        if (!described) {
            Problem(L"it gives no type information for IVSSDatabase");
            return;
        }
        Queue(L"IVSSDatabase", described.Get());
        CheckQueuedFrom(0);
        // Interfaces no result leads to, such as IVSSVersion, which Korvane
        // asks a history element for by its id.
        for (const KnownInterface& known : kInterfaces) {
            if (Reached(known.name)) continue;
            tk::ComPtr<ITypeInfo> info;
            if (library_) library_->GetTypeInfoOfGuid(*known.iid, info.Put());
            if (!info) {
                Problem(std::wstring(known.name) + L" is not described");
                continue;
            }
            const size_t first = queue_.size();
            Queue(known.name, info.Get());
            CheckQueuedFrom(first);
        }
    }

    const std::vector<std::wstring>& Problems() const noexcept { return problems_; }

private:
    // An interface reached twice under different ids may fail the same way.
    void Problem(const std::wstring& text) {
        for (const std::wstring& known : problems_)
            if (known == text) return;
        problems_.push_back(text);
    }

    struct Pending {
        const wchar_t* iface;
        GUID guid;
        tk::ComPtr<ITypeInfo> info;   // null: not a vtable interface
    };

    // The description of the database object and the library it comes from.
    tk::ComPtr<ITypeInfo> DescriptionOf(IUnknown* database) {
        tk::ComPtr<ITypeInfo> info;
        tk::ComPtr<IDispatch> dispatch = tk::ComPtr<IUnknown>(database).As<IDispatch>(IID_IDispatch);
        if (dispatch) dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Put());
        if (!info) {
            tk::ComPtr<IProvideClassInfo> classInfo =
                tk::ComPtr<IUnknown>(database).As<IProvideClassInfo>(IID_IProvideClassInfo);
            if (classInfo) classInfo->GetClassInfo(info.Put());
        }
        if (!info) return nullptr;
        UINT index = 0;
        info->GetContainingTypeLib(library_.Put(), &index);
        TypeAttr attr(info.Get());
        if (attr && IsEqualGUID(attr->guid, IID_IVSSDatabase)) return info;
        // A class's description, or another interface's: the database
        // interface is the one of that id in the same library.
        tk::ComPtr<ITypeInfo> byId;
        if (library_) library_->GetTypeInfoOfGuid(IID_IVSSDatabase, byId.Put());
        return byId;
    }

    bool Reached(const wchar_t* iface) const {
        for (const Pending& p : queue_)
            if (SameName(p.iface, iface)) return true;
        return false;
    }

    void Queue(const wchar_t* iface, ITypeInfo* info) {
        Pending p{iface, GUID_NULL, VtableView(info)};
        TypeAttr attr(info);
        if (attr) p.guid = attr->guid;
        for (const Pending& q : queue_)
            if (SameName(q.iface, iface) && IsEqualGUID(q.guid, p.guid)) return;
        queue_.push_back(std::move(p));
    }

    // Checks the queue from `first` on, and what those interfaces lead to.
    void CheckQueuedFrom(size_t first) {
        for (size_t i = first; i < queue_.size(); ++i) CheckInterface(queue_[i].iface, queue_[i].info.Get());
    }

    void CheckInterface(const wchar_t* iface, ITypeInfo* view) {
        if (!view) {
            Problem(std::wstring(iface) + L" can be called only through IDispatch");
            return;
        }
        const std::vector<Function> functions = FunctionsOf(view);
        for (const ServerMember& member : kMembers) {
            if (!SameName(member.iface, iface)) continue;
            const Function* found = nullptr;
            const Function* sameName = nullptr;
            for (const Function& f : functions) {
                if (!SameName(f.name.c_str(), member.name)) continue;
                if (f.kind == member.kind) found = &f;
                else sameName = &f;
            }
            const std::wstring name = ServerMemberName(member).c_str();
            if (!found) {
                Problem(sameName ? name + L" is " + KindText(sameName->kind) + L", Korvane calls " +
                                                   KindText(member.kind)
                                             : name + L" is missing");
                continue;
            }
            if (found->funcKind != FUNC_PUREVIRTUAL && found->funcKind != FUNC_VIRTUAL) {
                Problem(name + L" is not in the vtable");
                continue;
            }
            if (found->slot != member.slot) {
                Problem(name + L" is at slot " + std::to_wstring(found->slot) + L", Korvane calls slot " +
                                    std::to_wstring(member.slot));
                continue;
            }
            if (found->params != member.params) {
                Problem(name + L" takes " + std::to_wstring(found->params) + L" arguments, Korvane passes " +
                                    std::to_wstring(member.params));
                continue;
            }
            if (found->callConv != CC_STDCALL) {
                Problem(name + L" is called another way than Korvane calls it");
                continue;
            }
            if (member.result) FollowResult(member, *found, view);
        }
    }

    // The interface the member hands out is checked as well.
    void FollowResult(const ServerMember& member, const Function& f, ITypeInfo* view) {
        tk::ComPtr<ITypeInfo> result;
        if (f.hasResult) view->GetRefTypeInfo(f.result, result.Put());
        if (!result && library_) {
            // A result declared as IDispatch or IUnknown: the known id.
            const IID* iid = KnownId(member.result);
            if (iid) library_->GetTypeInfoOfGuid(*iid, result.Put());
        }
        if (!result) {
            Problem(ServerMemberName(member).c_str() + std::wstring(L" gives an undescribed ") +
                                member.result);
            return;
        }
        Queue(member.result, result.Get());
    }

    tk::ComPtr<ITypeLib> library_;
    std::vector<Pending> queue_;          // grows while it is walked
    std::vector<std::wstring> problems_;
};

tk::String RegisteredFile(REFCLSID clsid) {
    wchar_t id[40] = L"";
    if (!StringFromGUID2(clsid, id, 40)) return tk::String();
    for (const wchar_t* kind : {L"InprocServer32", L"LocalServer32"}) {
        const tk::String key = tk::String::Format(L"CLSID\\%s\\%s", id, kind);
        wchar_t path[MAX_PATH * 2] = L"";
        DWORD size = sizeof(path);
        if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path,
                         &size) == ERROR_SUCCESS && path[0])
            return path;
    }
    return id;
}

// The file whose code serves the object: the module its vtable points into,
// which is the registered file unless something else stands in for the class
// (a class object registered at run time, an emulating class). A proxy of an
// out-of-process server points into the system's COM libraries; then the
// registered file is named.
tk::String ServerFile(IUnknown* object, REFCLSID clsid) {
    if (tk::ComPtr<IUnknown>(object).As<IMultiQI>(IID_IMultiQI)) return RegisteredFile(clsid);
    const void* code = (*reinterpret_cast<void* const* const*>(object))[0];
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(code), &module))
        return RegisteredFile(clsid);
    tk::String path;
    DWORD length = GetModuleFileNameW(module, path.GetBuffer(MAX_PATH * 2), MAX_PATH * 2);
    path.ReleaseBuffer(length < MAX_PATH * 2 ? length : 0);
    return path.IsEmpty() ? RegisteredFile(clsid) : path;
}

} // namespace

ServerMemberList ServerMembers() noexcept {
    return ServerMemberList{kMembers, sizeof(kMembers) / sizeof(kMembers[0])};
}

tk::String ServerMemberName(const ServerMember& member) {
    const wchar_t* prefix = member.kind == INVOKE_PROPERTYGET   ? L"get_"
                            : member.kind == INVOKE_PROPERTYPUT ? L"put_"
                                                                : L"";
    return tk::String::Format(L"%s::%s%s", member.iface, prefix, member.name);
}

tk::String CheckServerShape(IUnknown* database, REFCLSID clsid) {
    if (!database) return tk::String();
    const ShapeCheck check(database);
    const std::vector<std::wstring>& problems = check.Problems();
    if (problems.empty()) return tk::String();
    std::wstring list;
    for (size_t i = 0; i < problems.size() && i < kProblemsNamed; ++i) list += (i ? L"; " : L"") + problems[i];
    if (problems.size() > kProblemsNamed)
        list += L"; and " + std::to_wstring(problems.size() - kProblemsNamed) + L" more";
    return tk::String::Format(L"Korvane cannot use the SourceSafe server %s: %s.",
                              ServerFile(database, clsid).c_str(), list.c_str());
}
