#pragma once
// Failure reporting at the COM boundary: every member runs its body through
// Guarded, which turns any failure into a negative status plus the thread's
// error object, and clears the error object when the member succeeds.
#include <windows.h>
#include <oaidl.h>
#include <exception>
#include <string>

namespace vsscom {

// Status codes of our own (FACILITY_ITF, from 0x8004D600 on). Failures of
// the COM layer itself use the system's codes: E_POINTER, E_INVALIDARG,
// DISP_E_BADINDEX, DISP_E_TYPEMISMATCH, E_OUTOFMEMORY, E_UNEXPECTED.
constexpr HRESULT VSS_E_NOT_OPEN            = static_cast<HRESULT>(0x8004D600L);
constexpr HRESULT VSS_E_UNKNOWN_USER        = static_cast<HRESULT>(0x8004D601L);
constexpr HRESULT VSS_E_WRONG_PASSWORD      = static_cast<HRESULT>(0x8004D602L);
constexpr HRESULT VSS_E_NOT_FOUND           = static_cast<HRESULT>(0x8004D603L);
constexpr HRESULT VSS_E_BAD_NAME            = static_cast<HRESULT>(0x8004D604L);
constexpr HRESULT VSS_E_EXISTS              = static_cast<HRESULT>(0x8004D605L);
constexpr HRESULT VSS_E_NOT_A_PROJECT       = static_cast<HRESULT>(0x8004D606L);
constexpr HRESULT VSS_E_NOT_A_FILE          = static_cast<HRESULT>(0x8004D607L);
constexpr HRESULT VSS_E_CHECKED_OUT         = static_cast<HRESULT>(0x8004D608L);
constexpr HRESULT VSS_E_NOT_CHECKED_OUT     = static_cast<HRESULT>(0x8004D609L);
constexpr HRESULT VSS_E_NO_WORKING_FOLDER   = static_cast<HRESULT>(0x8004D60AL);
constexpr HRESULT VSS_E_LOCAL_FILE          = static_cast<HRESULT>(0x8004D60BL);
constexpr HRESULT VSS_E_WRITABLE_COPY       = static_cast<HRESULT>(0x8004D60CL);
constexpr HRESULT VSS_E_DAMAGED             = static_cast<HRESULT>(0x8004D60DL);
constexpr HRESULT VSS_E_STORE_IO            = static_cast<HRESULT>(0x8004D60EL);
constexpr HRESULT VSS_E_NO_DEFAULT_DATABASE = static_cast<HRESULT>(0x8004D60FL);
constexpr HRESULT VSS_E_OLD_VERSION         = static_cast<HRESULT>(0x8004D610L);

// A failure raised inside a member: status plus description.
class ServerFailure : public std::exception {
public:
    ServerFailure(HRESULT status, std::wstring description)
        : status_(status), description_(std::move(description)) {}
    HRESULT Status() const noexcept { return status_; }
    const std::wstring& Description() const noexcept { return description_; }
    const char* what() const noexcept override { return "SourceSafe server failure"; }
private:
    HRESULT status_;
    std::wstring description_;
};

[[noreturn]] void Fail(HRESULT status, std::wstring description);

// Leaves an error object (source "SourceSafe", the interface's id, the
// description) for the thread and gives the status back.
HRESULT ReportFailure(REFIID iid, HRESULT status, const std::wstring& description) noexcept;

// Clears the thread's error object: a member that succeeds leaves none.
void ClearFailure() noexcept;

// For IDispatch::Invoke served by hand: a failed member's status and its
// pending error object as the EXCEPINFO of DISP_E_EXCEPTION (the error
// object stays pending), or the status alone when there is no EXCEPINFO.
HRESULT DispatchFailure(HRESULT status, EXCEPINFO* exception) noexcept;

// Converts the exception being handled into status + error object.
HRESULT ReportCurrentException(REFIID iid) noexcept;

template <class Body>
HRESULT Guarded(REFIID iid, Body&& body) noexcept {
    try {
        HRESULT hr = body();
        if (SUCCEEDED(hr)) ClearFailure();
        return hr;
    } catch (...) {
        return ReportCurrentException(iid);
    }
}

} // namespace vsscom
