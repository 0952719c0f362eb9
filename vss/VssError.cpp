// Failure reporting: the thread's pending error object, shown in the
// information box or dropped.
#include "vss/VssError.h"

#include <windows.h>
#include <oleauto.h>

bool ShowVssError() {
    IErrorInfo* info = nullptr;
    const HRESULT status = GetErrorInfo(0, &info);
    if (status != S_OK || !info) {
        if (info) info->Release();
        return false;
    }
    BSTR description = nullptr;
    if (FAILED(info->GetDescription(&description))) description = nullptr;
    ShowInformation(description ? description : L"");
    SysFreeString(description);
    info->Release();
    return true;
}

void ShowInformation(const wchar_t* text) {
    MessageBoxW(nullptr, text ? text : L"", L"Korvane", MB_OK | MB_ICONINFORMATION);
}

void ClearVssError() {
    IErrorInfo* info = nullptr;
    GetErrorInfo(0, &info);     // taking it is what clears it
    if (info) info->Release();
}
