/*
 * Sends a comparison to the external program, which gets only the two paths, or to the built-in
 * window, whose failure gives a failing status even when GetLastError is 0.
 */
#include "operations/Differences.h"

#include "diffwindow/ExternalCompare.h"

HRESULT ShowDifferencesOf(HWND owner, const std::wstring& externalCommand, const std::wstring& subject,
                          const diffwindow::DiffSide& left, const diffwindow::DiffSide& right) {
    if (!externalCommand.empty()) return diffwindow::RunExternalCompare(externalCommand, left.path, right.path);
    if (diffwindow::ShowDifferences(owner, subject, left, right)) return S_OK;
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}
