// How long the main window does not answer during Check In of a 50 MB file,
// through the real Check In command: the main window on a demo database of
// the registered stand-in server, the file selected in the tree, the Check
// In button pressed and its operation dialog answered with OK. A second
// thread sends the window WM_NULL every 10 ms and times each answer. The
// check in is one server call on one file, so the window waits for that
// call; the figures say how long, beside the call's own time.
//
//   xvfb-run -a scripts/wine-run.sh build/bin/checkin_answer.exe [--mb N] [--rounds N]
//
// (default 50 MB, 3 rounds; the window needs a display, a virtual one will
// do). The demo database is made afresh in build/bench-data each run.
#include <windows.h>
#include <objbase.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "settings/SettingsStore.h"
#include "toolkit/Com.h"
#include "ui/MainDialog.h"
#include "ui/MainDialogIds.h"

namespace {

constexpr long kReplaceLocalCopy = 0x200;   // VSSFLAG_REPREPLACE

bool WriteContent(const std::wstring& path, size_t bytes, char fill) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string part(1 << 20, fill);
    bool ok = true;
    for (size_t done = 0; ok && done < bytes; done += part.size()) {
        const DWORD size = static_cast<DWORD>(bytes - done < part.size() ? bytes - done : part.size());
        DWORD written = 0;
        ok = ::WriteFile(file, part.data(), size, &written, nullptr) && written == size;
    }
    CloseHandle(file);
    return ok;
}

// Asks the window every 10 ms from the press of the button until the
// command is over; keeps the longest wait for an answer (read once the
// thread has ended).
struct Watch {
    HWND window = nullptr;
    std::atomic<bool> stop{false};
    double longest = 0;

    static DWORD WINAPI Run(void* param) {
        Watch& self = *static_cast<Watch*>(param);
        while (!self.stop) {
            const double start = bench::Seconds();
            DWORD_PTR result = 0;
            SendMessageTimeoutW(self.window, WM_NULL, 0, 0, SMTO_NORMAL, 600000, &result);
            const double waited = bench::Seconds() - start;
            if (waited > self.longest) self.longest = waited;
            Sleep(10);
        }
        return 0;
    }
};

// Answers the operation dialog with OK from a timer inside its modal loop,
// and notes when (a timer's procedure has no argument: the main window and
// the time are this program's two globals).
HWND gMain = nullptr;
double gPressedOk = 0;

BOOL CALLBACK FindOperationDialog(HWND window, LPARAM found) {
    wchar_t name[32] = L"";
    GetClassNameW(window, name, 32);
    if (window != gMain && IsWindowVisible(window) && std::wstring(name) == L"#32770" && GetDlgItem(window, IDOK)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

void CALLBACK AnswerOk(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindOperationDialog, reinterpret_cast<LPARAM>(&dialog));
    if (!dialog) return;
    KillTimer(nullptr, timer);
    gPressedOk = bench::Seconds();
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}

HTREEITEM ChildNamed(MainDialog& window, HWND tree, HTREEITEM parent, const std::wstring& path) {
    for (HTREEITEM node = TreeView_GetChild(tree, parent); node; node = TreeView_GetNextSibling(tree, node))
        if (std::wstring(window.Tree().PathOf(node).c_str()) == path) return node;
    return nullptr;
}

// Answers the window's messages for `seconds`, so the watch is answered at once.
void PumpFor(double seconds) {
    for (const double until = bench::Seconds() + seconds; bench::Seconds() < until; Sleep(1)) bench::Pump();
}

bool Call(HRESULT hr, const char* what) {
    if (SUCCEEDED(hr)) return true;
    std::printf("# %s failed: 0x%08lX\n", what, static_cast<unsigned long>(hr));
    return false;
}

int Run(long megabytes, long rounds) {
    const std::wstring folder = bench::DataFolder() + L"\\checkin-answer";
    bench::RemoveTree(folder);
    if (bench::RunVssdb(L"demo \"" + folder + L"\" --iterations 10000") != 0) {
        std::printf("# vssdb demo failed\n");
        return 1;
    }
    SetEnvironmentVariableW(L"SSDIR", folder.c_str());
    SetEnvironmentVariableW(L"SSUSER", nullptr);
    const std::wstring local = folder + L"\\work\\Korvane\\Source\\Big.bin";
    const size_t bytes = static_cast<size_t>(megabytes) << 20;
    for (const wchar_t* below : {L"\\work", L"\\work\\Korvane", L"\\work\\Korvane\\Source"})
        CreateDirectoryW((folder + below).c_str(), nullptr);
    if (!WriteContent(local, bytes, 'a')) {
        std::printf("# %s could not be written\n", bench::Narrow(local).c_str());
        return 1;
    }
    // Added and checked out by the Windows user, as the window logs in.
    tk::ComPtr<IVSSDatabase> db;
    CLSID clsid = {};
    tk::BStr ini((folder + L"\\srcsafe.ini").c_str());
    tk::BStr none(L"");
    if (!Call(CLSIDFromProgID(L"SourceSafe", &clsid), "CLSIDFromProgID") ||
        !Call(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVSSDatabase, reinterpret_cast<void**>(db.Put())),
              "CoCreateInstance") ||
        !Call(db->Open(ini.Get(), none.Get(), none.Get()), "Open"))
        return 1;
    tk::ComPtr<IVSSItem> project, file;
    tk::BStr source(L"$/Korvane/Source");
    tk::BStr path(local.c_str());
    tk::BStr comment(L"");
    if (!Call(db->get_VSSItem(source.Get(), VARIANT_FALSE, project.Put()), "get_VSSItem") ||
        !Call(project->Add(path.Get(), comment.Get(), 0, file.Put()), "Add"))
        return 1;

    std::printf("# %s added; opening the main window\n", bench::Narrow(local).c_str());
    SettingsStore::Prepare();
    MainDialog window;
    gMain = window.Create(nullptr);
    if (!gMain) {
        std::printf("# the main window could not be made (no display?)\n");
        return 1;
    }
    ShowWindow(gMain, SW_SHOW);
    bench::Pump();
    HWND tree = GetDlgItem(gMain, IDC_MAIN_TREE);
    HTREEITEM node = ChildNamed(window, tree, TreeView_GetSelection(tree), L"$/Korvane/Source/Big.bin");
    if (!node) {
        std::printf("# Big.bin is not in the tree\n");
        return 1;
    }
    TreeView_SelectItem(tree, node);
    bench::Pump();

    bench::Section("Check In of " + std::to_string(megabytes) + " MB through the main window, " + std::to_string(rounds) +
                   " rounds");
    std::vector<double> longest, whole, call;
    for (long round = 0; round < rounds; ++round) {
        if (!Call(file->Checkout(comment.Get(), path.Get(), kReplaceLocalCopy), "Checkout") ||
            !WriteContent(local, bytes, static_cast<char>('b' + round)))
            return 1;
        long before = 0;
        file->get_VersionNumber(&before);
        bench::Pump();
        Watch watch;
        watch.window = gMain;
        HANDLE thread = CreateThread(nullptr, 0, &Watch::Run, &watch, 0, nullptr);
        if (!thread) {
            std::printf("# the watch could not be started: %lu\n", GetLastError());
            return 1;
        }
        PumpFor(0.05);
        gPressedOk = 0;
        SetTimer(nullptr, 0, 20, AnswerOk);
        const double pressed = bench::Seconds();
        SendMessageW(gMain, WM_COMMAND, MAKEWPARAM(IDC_MAIN_CHECKIN, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(gMain, IDC_MAIN_CHECKIN)));
        const double done = bench::Seconds();
        PumpFor(0.03);
        watch.stop = true;
        // The watch may be waiting for the window: answer it until it ends.
        while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
            bench::Pump();
        CloseHandle(thread);
        long after = 0;
        file->get_VersionNumber(&after);
        if (gPressedOk == 0 || after != before + 1) {
            std::printf("# round %ld: the check in did not happen (version %ld, then %ld)\n", round + 1, before, after);
            return 1;
        }
        longest.push_back(watch.longest * 1000);
        whole.push_back((done - pressed) * 1000);
        call.push_back((done - gPressedOk) * 1000);
    }
    const std::string name = "checkin_" + std::to_string(megabytes) + "mb";
    bench::Figure(name + ".longest_unanswered", bench::Median(longest), "ms");
    bench::Figure(name + ".longest_unanswered.worst", *std::max_element(longest.begin(), longest.end()), "ms");
    bench::Figure(name + ".ok_to_done", bench::Median(call), "ms");
    bench::Figure(name + ".press_to_done", bench::Median(whole), "ms");
    DestroyWindow(gMain);
    bench::Pump();
    SetEnvironmentVariableW(L"SSDIR", nullptr);
    bench::RemoveTree(folder);
    return 0;
}

} // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    bench::PrintHeader();
    if (FAILED(CoInitialize(nullptr))) return 1;
    InitCommonControls();
    const long megabytes = bench::CountOption(L"--mb", nullptr, 50);
    const long rounds = bench::CountOption(L"--rounds", nullptr, 3);
    const int status = Run(megabytes, rounds);
    CoUninitialize();
    return status;
}
