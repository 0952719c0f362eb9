#pragma once
// The raised error: carries only a COM status code, no description.
#include <windows.h>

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

} // namespace tk
