// Starts an unpacked package's korvane.exe and checks that it came up on the
// demo database: no information box on the way, the Windows user as the user
// name, and the demo's current project for that user selected, with the
// working folder the demo gave it. Then closes the window as a user would
// (WM_CLOSE) and expects exit status 2.
//
//   package_probe.exe KORVANE_EXE DEMO_FOLDER
//
// Prints each check; exit status 0 when all of them held, 1 otherwise.
#include <windows.h>
#include <commctrl.h>
#include <cstdio>
#include <string>
#include <vector>
#include "tests/support/ProgramWindows.h"

namespace {

using programwindows::CollectWindow;
using programwindows::kTreeId;
using programwindows::TextOf;
using programwindows::WindowSearch;

constexpr DWORD kWindowLimitMs = 60000;
constexpr DWORD kExitLimitMs = 20000;
constexpr int kUserNameId = 1045;
constexpr int kSsPathId = 1017;
constexpr int kLocalPathId = 1021;
constexpr wchar_t kDemoProject[] = L"$/Korvane/Source";
constexpr wchar_t kDemoProjectFolder[] = L"\\work\\Korvane\\Source";

std::string Utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

class Checks {
public:
    void Expect(bool held, const char* what, const std::wstring& seen) {
        std::printf("%s %s: %s\n", held ? "ok  " : "FAIL", what, Utf8(seen).c_str());
        if (!held) failed_ = true;
    }
    bool Failed() const { return failed_; }

private:
    bool failed_ = false;
};

// Owns the started program; one still running at the end is terminated.
class Program {
public:
    ~Program() {
        if (!info_.hProcess) return;
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 99);
        CloseHandle(info_.hProcess);
        CloseHandle(info_.hThread);
    }

    // Started in its own folder, as a double-click in the package folder would.
    bool Start(const std::wstring& exe) {
        std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));
        std::wstring commandLine = L"\"" + exe + L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        return CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                              &startup, &info_) != FALSE;
    }

    // The main window once shown and enabled; information boxes met on the
    // way are answered with OK and their texts kept.
    HWND WaitForMainWindow(std::vector<std::wstring>& boxes) {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < kWindowLimitMs) {
            if (WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0) return nullptr;
            WindowSearch search = {info_.dwProcessId, nullptr, {}};
            EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
            for (HWND box : search.boxes) {
                boxes.push_back(TextOf(GetDlgItem(box, 0xFFFF)));
                PostMessageW(box, WM_COMMAND, IDOK, 0);
            }
            if (search.main && search.boxes.empty() && IsWindowEnabled(search.main)) return search.main;
            Sleep(100);
        }
        return nullptr;
    }

    // The exit status, or STILL_ACTIVE when the program did not end in time.
    DWORD WaitForExit() {
        if (WaitForSingleObject(info_.hProcess, kExitLimitMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
        DWORD code = STILL_ACTIVE;
        if (!GetExitCodeProcess(info_.hProcess, &code)) return STILL_ACTIVE;
        return code;
    }

private:
    PROCESS_INFORMATION info_ = {};
};

std::wstring ItemText(HWND dialog, int id) {
    wchar_t text[1024] = L"";
    GetDlgItemTextW(dialog, id, text, 1024);
    return text;
}

std::wstring WindowsUser() {
    wchar_t name[256] = L"";
    DWORD length = 256;
    if (!GetUserNameW(name, &length)) return std::wstring();
    return name;
}

bool SameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

int Probe(const std::wstring& exe, std::wstring demo) {
    while (!demo.empty() && demo.back() == L'\\') demo.pop_back();
    Checks checks;
    Program program;
    if (!program.Start(exe)) {
        std::printf("FAIL cannot start %s (error %lu)\n", Utf8(exe).c_str(), GetLastError());
        return 1;
    }
    std::vector<std::wstring> boxes;
    const HWND main = program.WaitForMainWindow(boxes);
    for (const std::wstring& box : boxes) checks.Expect(false, "no information box at start-up", box);
    if (!main) {
        std::printf("FAIL no main window within %lu s\n", kWindowLimitMs / 1000);
        return 1;
    }
    checks.Expect(TextOf(main) == L"Korvane", "window title", TextOf(main));
    const std::wstring user = WindowsUser();
    checks.Expect(!user.empty() && SameText(ItemText(main, kUserNameId), user), "user name is the Windows user",
                  ItemText(main, kUserNameId));
    checks.Expect(ItemText(main, kSsPathId) == kDemoProject, "the demo's current project",
                  ItemText(main, kSsPathId));
    checks.Expect(SameText(ItemText(main, kLocalPathId), demo + kDemoProjectFolder),
                  "its working folder in the demo database", ItemText(main, kLocalPathId));
    const LRESULT nodes = SendMessageW(GetDlgItem(main, kTreeId), TVM_GETCOUNT, 0, 0);
    checks.Expect(nodes >= 3, "tree nodes from $/ down to the project", std::to_wstring(nodes));

    if (!PostMessageW(main, WM_CLOSE, 0, 0)) {
        std::printf("FAIL cannot post WM_CLOSE (error %lu)\n", GetLastError());
        return 1;
    }
    const DWORD status = program.WaitForExit();
    checks.Expect(status == 2, "exit status after WM_CLOSE",
                  status == STILL_ACTIVE ? std::wstring(L"still running") : std::to_wstring(status));
    return checks.Failed() ? 1 : 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: package_probe.exe KORVANE_EXE DEMO_FOLDER\n");
        return 2;
    }
    return Probe(argv[1], argv[2]);
}
