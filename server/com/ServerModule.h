#pragma once
// Process-wide state of the in-process server: the DLL's own module handle,
// the count of live objects and server locks (for DllCanUnloadNow), and the
// type information read from the type library embedded in the DLL.
#include <windows.h>
#include <oaidl.h>
#include <string>

namespace vsscom {

HMODULE ModuleHandle() noexcept;
void SetModuleHandle(HMODULE module) noexcept;

// Full path of sourcesafe.dll itself (not of the host program).
std::wstring ModulePath();

void ObjectCreated() noexcept;
void ObjectDestroyed() noexcept;
void LockServer(bool lock) noexcept;
bool CanUnload() noexcept;

// Type information for one interface of the embedded type library, with a
// reference for the caller; loaded once and shared. Gives a failure status
// (and null) when the library cannot be loaded.
HRESULT InterfaceTypeInfo(REFIID iid, ITypeInfo** info) noexcept;
// Drops the cached library (when no object is left).
void ReleaseTypeInfo() noexcept;

} // namespace vsscom
