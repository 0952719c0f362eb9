/*
 * Starts a program for a file, either through the shell's association or with a command line of
 * its own for CreateProcessW, and turns failures into an HRESULT. OpenAsText only joins two steps:
 * TextViewerPath names the program, and StartWithFile quotes both paths and launches it.
 */
#include "operations/ShellOpen.h"

#include <shellapi.h>
#include <vector>

namespace {

// A last error of 0 would become S_OK through the macro, so E_FAIL takes its place and a failure
// never reads as a success.
HRESULT LastError() {
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

} // namespace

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

tk::String TextViewerPath() {
    wchar_t folder[MAX_PATH + 1] = L"";
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH + 1);
    // A length above MAX_PATH is the size needed, not that of a path written to the buffer.
    if (length == 0 || length > MAX_PATH) return tk::String();
    tk::String program(folder, length);
    if (program[program.Length() - 1] != L'\\') program += L'\\';
    return program + L"notepad.exe";
}

HRESULT StartWithFile(const tk::String& program, const tk::String& path, HANDLE* process) {
    if (process) *process = nullptr;
    // An empty result of TextViewerPath ends here.
    if (program.IsEmpty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // Inside quotes nothing but another quote ends the argument.
    if (path.Find(L'"') != tk::String::npos || program.Find(L'"') != tk::String::npos)
        return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    const tk::String line = L"\"" + program + L"\" \"" + path + L"\"";
    std::vector<wchar_t> commandLine(line.c_str(), line.c_str() + line.Length() + 1);   // CreateProcessW writes to it

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started))
        return LastError();
    // Closing a handle does not end the process. The thread's is not passed on; the process's goes
    // to a caller who asked for it.
    CloseHandle(started.hThread);
    if (process) *process = started.hProcess;
    else CloseHandle(started.hProcess);
    return S_OK;
}

HRESULT OpenAsText(HWND, const tk::String& path) {
    return StartWithFile(TextViewerPath(), path);
}
