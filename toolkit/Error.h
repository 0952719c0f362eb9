#pragma once
// The raised error: a COM status code and, when the failing call left one,
// the description of its error object, taken at the call; and the system's
// own words for a status.
#include <windows.h>
#include <utility>
#include "toolkit/String.h"

namespace tk {

class ComError {
public:
    explicit ComError(HRESULT status) noexcept : status_(status) {}
    // A failure whose call left an error object; its description may be empty.
    ComError(HRESULT status, String description) noexcept
        : status_(status), description_(std::move(description)), described_(true) {}
    HRESULT Status() const noexcept { return status_; }
    bool HasDescription() const noexcept { return described_; }
    const String& Description() const noexcept { return description_; }
private:
    HRESULT status_;
    String description_;
    bool described_ = false;
};

// Raises ComError(status) when status is negative; gives status otherwise.
HRESULT Check(HRESULT status);

[[noreturn]] void Raise(HRESULT status);

// The system's own words for a status ("Access is denied."), without the line
// end; "Error 0x%08X." when the system has none.
String SystemText(HRESULT status);

} // namespace tk
