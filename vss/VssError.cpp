// Failure reporting: the thread's pending error object, taken at the failing
// call, shown in the information box or dropped.
#include "vss/VssError.h"

#include <windows.h>
#include <oleauto.h>
#include "toolkit/Com.h"

bool TakePendingError(tk::String& description) {
    IErrorInfo* taken = nullptr;
    const HRESULT status = GetErrorInfo(0, &taken);
    tk::ComPtr<IErrorInfo> info = tk::ComPtr<IErrorInfo>::Adopt(taken);
    // GetErrorInfo gives S_FALSE, a success code, when nothing is pending, so a FAILED test would
    // miss that case; description is then left untouched.
    if (status != S_OK || !info) return false;
    tk::BStr text;
    // The object has already been taken from the thread, so a failed read still ends in true, just
    // without its text.
    if (FAILED(info->GetDescription(text.Put()))) text.Reset();
    description = text.ToString();
    return true;
}

void ClearVssError() {
    IErrorInfo* info = nullptr;
    GetErrorInfo(0, &info);     // taking it is what clears it
    if (info) info->Release();
}

bool ShowVssError() {
    tk::String description;
    if (!TakePendingError(description)) return false;
    ShowInformation(description);
    return true;
}

bool ShowVssError(const tk::ComError& error) {
    if (!error.HasDescription()) return false;
    ShowInformation(error.Description());
    return true;
}

void ShowInformation(const wchar_t* text) {
    MessageBoxW(nullptr, text ? text : L"", L"Korvane", MB_OK | MB_ICONINFORMATION);
}

VssOutcome VssOutcome::After(HRESULT status) {
    VssOutcome outcome;
    outcome.status_ = status;
    // Runs whatever the status is, so a successful call that left an error object also counts as
    // described.
    outcome.described_ = TakePendingError(outcome.description_);
    return outcome;
}

tk::ComError VssOutcome::Error() const {
    return described_ ? tk::ComError(status_, description_) : tk::ComError(status_);
}

HRESULT VssOutcome::Check() const {
    // HRESULT is signed with the failure flag in its top bit: E_FAIL (0x80004005) is negative and
    // throws, while S_FALSE (1) goes back to the caller.
    if (status_ < 0) throw Error();
    return status_;
}
