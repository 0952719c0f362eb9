/*
 * Turns failed COM status codes into thrown ComError objects and finds the system's wording for a
 * status.
 */
#include "toolkit/Error.h"

namespace tk {

HRESULT Check(HRESULT status) {
    // Success is not only 0: S_FALSE is 1 and goes back to the caller.
    if (status < 0) Raise(status);
    return status;
}

void Raise(HRESULT status) {
    throw ComError(status);
}

// For 0x80070005 the facility is FACILITY_WIN32, so message 5 is looked up.
String SystemText(HRESULT status) {
    // The messages of system errors are under their own numbers.
    const DWORD code = HRESULT_FACILITY(status) == FACILITY_WIN32 ? static_cast<DWORD>(HRESULT_CODE(status))
                                                                   : static_cast<DWORD>(status);
    wchar_t* text = nullptr;
    // The system allocates the buffer, hence the LocalFree below.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    String result;
    if (length && text) {
        DWORD end = length;
        while (end > 0 && (text[end - 1] == L'\r' || text[end - 1] == L'\n' || text[end - 1] == L' ')) --end;
        result = String(text, end);
    }
    if (text) LocalFree(text);
    if (result.IsEmpty()) result = String::Format(L"Error 0x%08X.", static_cast<unsigned>(status));
    return result;
}

} // namespace tk
