/*
 * Starts a child process with its standard input fed from a pipe, waits for it under a time limit
 * and returns its exit status. The input is written and the pipe closed before the wait begins.
 * Output and errors go to the caller's own standard handles.
 */
#include "tests/support/Programs.h"
#include "tests/support/TempFolder.h"

namespace testsupport {

int RunProgram(std::wstring commandLine, const std::string& input, DWORD timeoutMs) {
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return -1;
    // The pipe was made inheritable; a copy of the write end in the child would keep its own input
    // from ever ending.
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = readEnd;
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi = {};
    const BOOL started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &si, &pi);
    CloseHandle(readEnd);
    if (!started) {
        CloseHandle(writeEnd);
        return -1;
    }
    DWORD written = 0;
    if (!input.empty()) WriteFile(writeEnd, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    CloseHandle(writeEnd);   // the program sees the end of its input
    DWORD status = static_cast<DWORD>(-1);
    if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(pi.hProcess, &status);
    } else {
        TerminateProcess(pi.hProcess, 1);
        // Termination is asynchronous, so this gives the process up to 5 seconds to be gone;
        // status stays -1.
        WaitForSingleObject(pi.hProcess, 5000);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(status);
}

} // namespace testsupport
