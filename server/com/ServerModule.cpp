/*
 * Keeps the state that the whole DLL shares: its module handle, the counts of live objects and
 * server locks behind CanUnload, and a cache of interface type information. SetModuleHandle has to
 * come first, since ModulePath would otherwise name the process's executable and InterfaceTypeInfo
 * would look for the type library there. The counts are atomic, while the library and the cache
 * are touched only under g_typeLock. ReleaseTypeInfo drops both again.
 */
#include "ServerModule.h"

#include <oleauto.h>
#include <atomic>
#include <vector>

namespace vsscom {

namespace {

HMODULE g_module = nullptr;
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

// The embedded type library and the type information of each interface,
// guarded by one lock: objects of several apartments may ask at once.
SRWLOCK g_typeLock = SRWLOCK_INIT;
ITypeLib* g_typeLib = nullptr;
struct CachedInfo {
    IID iid;
    ITypeInfo* info;
};
std::vector<CachedInfo>* g_infos = nullptr;

class ExclusiveLock {
public:
    explicit ExclusiveLock(SRWLOCK& lock) noexcept : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~ExclusiveLock() { ReleaseSRWLockExclusive(&lock_); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;
private:
    SRWLOCK& lock_;
};

} // namespace

HMODULE ModuleHandle() noexcept { return g_module; }
void SetModuleHandle(HMODULE module) noexcept { g_module = module; }

std::wstring ModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(g_module, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return std::wstring();
        // A full buffer means the path was cut off, so only a shorter length counts as complete.
        // The size goes from 260 to 520 and so on.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);   // truncated: try a larger buffer
    }
}

void ObjectCreated() noexcept { ++g_objects; }
void ObjectDestroyed() noexcept { --g_objects; }
void LockServer(bool lock) noexcept {
    if (lock) ++g_locks; else --g_locks;
}
bool CanUnload() noexcept { return g_objects == 0 && g_locks == 0; }

HRESULT InterfaceTypeInfo(REFIID iid, ITypeInfo** info) noexcept {
    *info = nullptr;
    ExclusiveLock hold(g_typeLock);
    try {
        if (!g_infos) g_infos = new std::vector<CachedInfo>();
        for (const CachedInfo& cached : *g_infos) {
            if (IsEqualIID(cached.iid, iid)) {
                // This reference is for the caller; the cache keeps its own.
                cached.info->AddRef();
                *info = cached.info;
                return S_OK;
            }
        }
        // The library is loaded once and kept. After a failure the pointer stays null, so the next
        // request tries again.
        if (!g_typeLib) {
            std::wstring path = ModulePath();
            if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
            HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &g_typeLib);
            if (FAILED(hr)) {
                g_typeLib = nullptr;
                return hr;
            }
        }
        g_infos->reserve(g_infos->size() + 1);   // so the push below cannot throw
        ITypeInfo* found = nullptr;
        HRESULT hr = g_typeLib->GetTypeInfoOfGuid(iid, &found);
        if (FAILED(hr)) return hr;
        // The cache takes over the reference that GetTypeInfoOfGuid gave, and the AddRef after it
        // makes the caller's.
        g_infos->push_back(CachedInfo{iid, found});
        found->AddRef();
        *info = found;
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

void ReleaseTypeInfo() noexcept {
    ExclusiveLock hold(g_typeLock);
    if (g_infos) {
        for (CachedInfo& cached : *g_infos) cached.info->Release();
        delete g_infos;
        // With both pointers null again, a later InterfaceTypeInfo would simply rebuild the cache.
        g_infos = nullptr;
    }
    if (g_typeLib) {
        g_typeLib->Release();
        g_typeLib = nullptr;
    }
}

} // namespace vsscom
