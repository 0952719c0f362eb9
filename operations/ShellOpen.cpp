#include "operations/ShellOpen.h"

#include <shellapi.h>

HRESULT OpenWithShell(HWND owner, const tk::String& path) {
    SHELLEXECUTEINFOW execute = {};
    execute.cbSize = sizeof(execute);
    execute.fMask = SEE_MASK_FLAG_NO_UI;
    execute.hwnd = owner;
    execute.lpVerb = L"open";
    execute.lpFile = path.c_str();
    execute.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&execute)) return S_OK;
    const DWORD error = GetLastError();
    // The last error does not always say it (some shells give "bad format"
    // for a type without a program); the old-style code does.
    const INT_PTR code = reinterpret_cast<INT_PTR>(execute.hInstApp);
    if (code == SE_ERR_NOASSOC || code == SE_ERR_ASSOCINCOMPLETE) return HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION);
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}
