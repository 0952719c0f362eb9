/*
 * Turns C++ exceptions into what COM callers can read: a status and the thread's error object with
 * a text. Fail throws, ReportCurrentException sorts out whatever was thrown, and ReportFailure
 * sets the error object and returns the status. DispatchFailure copies the same details into the
 * EXCEPINFO that late-bound callers look at.
 */
#include "Failure.h"

#include <oleauto.h>
#include <new>

#include "server/store/StoreError.h"

namespace vsscom {

namespace {

HRESULT StatusOf(store::ErrorCode code) noexcept {
    using store::ErrorCode;
    switch (code) {
    case ErrorCode::InvalidArgument:   return E_INVALIDARG;
    case ErrorCode::NotFound:          return VSS_E_NOT_FOUND;
    case ErrorCode::UnknownUser:       return VSS_E_UNKNOWN_USER;
    case ErrorCode::WrongPassword:     return VSS_E_WRONG_PASSWORD;
    case ErrorCode::NotLoggedIn:       return VSS_E_NOT_OPEN;
    case ErrorCode::BadName:           return VSS_E_BAD_NAME;
    case ErrorCode::AlreadyExists:     return VSS_E_EXISTS;
    case ErrorCode::NotAProject:       return VSS_E_NOT_A_PROJECT;
    case ErrorCode::NotAFile:          return VSS_E_NOT_A_FILE;
    case ErrorCode::CheckedOut:        return VSS_E_CHECKED_OUT;
    case ErrorCode::NotCheckedOut:     return VSS_E_NOT_CHECKED_OUT;
    case ErrorCode::NoWorkingFolder:   return VSS_E_NO_WORKING_FOLDER;
    case ErrorCode::LocalFile:         return VSS_E_LOCAL_FILE;
    case ErrorCode::WritableCopy:      return VSS_E_WRITABLE_COPY;
    case ErrorCode::Damaged:           return VSS_E_DAMAGED;
    case ErrorCode::Io:                return VSS_E_STORE_IO;
    case ErrorCode::NoDefaultDatabase: return VSS_E_NO_DEFAULT_DATABASE;
    }
    // Reached only by a code that has no case above.
    return E_FAIL;
}

// The error object when even its own allocation fails: the status alone.
HRESULT ReportBare(HRESULT status) noexcept {
    // An error object left from an earlier failure must go, or the caller would read its text
    // together with this status.
    ClearFailure();
    return status;
}

} // namespace

void Fail(HRESULT status, std::wstring description) {
    throw ServerFailure(status, std::move(description));
}

HRESULT ReportFailure(REFIID iid, HRESULT status, const std::wstring& description) noexcept {
    // For example, S_OK or S_FALSE passed in by mistake comes out as E_FAIL.
    if (SUCCEEDED(status)) status = E_FAIL;   // a failure is never reported as success
    ICreateErrorInfo* create = nullptr;
    if (FAILED(CreateErrorInfo(&create)) || !create) return ReportBare(status);
    create->SetGUID(iid);
    // The setters take non-const strings but only read them, hence the casts.
    create->SetSource(const_cast<LPOLESTR>(L"SourceSafe"));
    create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))) && info) {
        // SetErrorInfo takes a reference of its own, so ours is released right after.
        SetErrorInfo(0, info);
        info->Release();
    } else {
        ClearFailure();
    }
    create->Release();
    return status;
}

void ClearFailure() noexcept {
    SetErrorInfo(0, nullptr);
}

HRESULT DispatchFailure(HRESULT status, EXCEPINFO* exception) noexcept {
    // Without an EXCEPINFO there is nowhere to put the details, so the caller gets the plain
    // status instead of DISP_E_EXCEPTION.
    if (!exception) return status;
    *exception = EXCEPINFO();
    exception->scode = status;
    IErrorInfo* info = nullptr;
    // GetErrorInfo answers S_FALSE when the thread has no error object, which SUCCEEDED would let
    // through. Then only scode is filled in.
    if (GetErrorInfo(0, &info) == S_OK && info) {
        info->GetSource(&exception->bstrSource);
        info->GetDescription(&exception->bstrDescription);
        info->GetHelpFile(&exception->bstrHelpFile);
        info->GetHelpContext(&exception->dwHelpContext);
        // GetErrorInfo has cleared the thread's error object; it is put back for callers that read
        // it there.
        SetErrorInfo(0, info);
        info->Release();
    }
    return DISP_E_EXCEPTION;
}

// Call this only from within a catch block: the bare throw raises the current exception again so
// that the handlers can sort it by type, and with none in flight it would end the process.
HRESULT ReportCurrentException(REFIID iid) noexcept {
    try {
        throw;
    } catch (const ServerFailure& failure) {
        return ReportFailure(iid, failure.Status(), failure.Description());
    } catch (const store::StoreError& error) {
        return ReportFailure(iid, StatusOf(error.Code()), error.Text());
    } catch (const std::bad_alloc&) {
        return ReportFailure(iid, E_OUTOFMEMORY, L"The SourceSafe server ran out of memory.");
    } catch (...) {
        return ReportFailure(iid, E_UNEXPECTED, L"The SourceSafe server failed unexpectedly.");
    }
}

} // namespace vsscom
