#pragma once
// The raised error, which carries only a COM status code and no description,
// and the system's own words for a status.
#include <windows.h>
#include "toolkit/String.h"

namespace tk {

class ComError {
public:
    explicit ComError(HRESULT status) noexcept : status_(status) {}
    HRESULT Status() const noexcept { return status_; }
private:
    HRESULT status_;
};

// Raises ComError(status) when status is negative; gives status otherwise.
HRESULT Check(HRESULT status);

[[noreturn]] void Raise(HRESULT status);

// The system's own words for a status ("Access is denied."), without the line
// end; "Error 0x%08X." when the system has none.
String SystemText(HRESULT status);

} // namespace tk
