// Watches another program from outside for a progress window, as a user
// would look at the screen: waits for a process of the given program file
// to start, then every 10 ms, until that process ends, looks over its
// visible top-level windows for one holding a progress bar, and whether
// that window has a Cancel button (a button of id 2). For the benchmarks
// that time a window but do not look for one themselves (checkin_answer);
// the others do it through AnswerWatch.
//
//   scripts/wine-run.sh build/bin/progress_watch.exe --program checkin_answer.exe [--wait-ms N]
//
// Run it beside the program, in the same prefix; --wait-ms (default
// 120,000) bounds the wait for the program to start. Prints
// progress_window and cancel_button (1 when seen, else 0) and the titles of
// the progress windows seen.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <set>
#include <string>

#include "AnswerWatch.h"
#include "BenchSupport.h"

namespace {

// A running process of the program file `name`, other than this one; 0 when none.
DWORD FindProcess(const std::wstring& name) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    DWORD found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
        if (_wcsicmp(entry.szExeFile, name.c_str()) == 0 && entry.th32ProcessID != GetCurrentProcessId())
            found = entry.th32ProcessID;
    CloseHandle(snapshot);
    return found;
}

// What one look over the top-level windows of a process found.
struct Look {
    DWORD process;
    bench::ProgressSighting seen;
    std::set<std::wstring>* titles;
};

BOOL CALLBACK VisitWindow(HWND window, LPARAM param) {
    Look& look = *reinterpret_cast<Look*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != look.process) return TRUE;
    const bench::ProgressSighting seen = bench::LookAt(window);
    if (!seen.progress) return TRUE;
    look.seen.progress = true;
    look.seen.cancel = look.seen.cancel || seen.cancel;
    wchar_t title[256] = L"";
    GetWindowTextW(window, title, 256);
    look.titles->insert(title);
    return TRUE;
}

} // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const std::wstring program = bench::TextOption(L"--program");
    const long waitMs = bench::CountOption(L"--wait-ms", nullptr, 120000);
    if (program.empty()) {
        std::printf("usage: progress_watch --program NAME.exe [--wait-ms N]\n");
        return 2;
    }
    std::printf("progress_watch: %s\n", bench::Narrow(program).c_str());
    DWORD id = 0;
    for (const double until = bench::Seconds() + waitMs / 1000.0; !id && bench::Seconds() < until; Sleep(20))
        id = FindProcess(program);
    HANDLE process = id ? OpenProcess(SYNCHRONIZE, FALSE, id) : nullptr;
    if (!process) {
        std::printf("# %s did not start within %ld ms\n", bench::Narrow(program).c_str(), waitMs);
        return 1;
    }
    std::set<std::wstring> titles;
    Look look{id, {}, &titles};
    long looks = 0;
    do {
        EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&look));
        ++looks;
    } while (WaitForSingleObject(process, 10) == WAIT_TIMEOUT);
    CloseHandle(process);
    bench::Count("looks", looks);
    bench::Count("progress_window", look.seen.progress ? 1 : 0);
    bench::Count("cancel_button", look.seen.cancel ? 1 : 0);
    for (const std::wstring& title : titles) std::printf("# progress window: \"%s\"\n", bench::Narrow(title).c_str());
    return 0;
}
