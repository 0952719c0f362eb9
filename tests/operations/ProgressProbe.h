#pragma once
// Watches a long command from a second thread, as a user would: while a
// progress window ("KorvaneProgress") of the main window's thread shows, it
// asks the main window
// (SendMessageTimeout, 100 ms) every few milliseconds and times each
// answer, then hands the progress window to Look. Start before the command,
// Finish after it. CancellingProbe also presses Cancel after so many files.
#include <windows.h>
#include <atomic>
#include <cwchar>
#include <string>
#include "tests/support/DialogDriver.h"
#include "toolkit/ProgressWindow.h"

class ProgressProbe {
public:
    virtual ~ProgressProbe() { Finish(); }

    bool Start(HWND mainWindow) {
        main = mainWindow;
        mainThread_ = GetWindowThreadProcessId(mainWindow, nullptr);
        thread_ = CreateThread(nullptr, 0, &ProgressProbe::Run, this, 0, nullptr);
        return thread_ != nullptr;
    }
    void Finish() {
        finished = true;
        if (!thread_) return;
        WaitForSingleObject(thread_, 10000);
        CloseHandle(thread_);
        thread_ = nullptr;
    }

    HWND main = nullptr;
    std::atomic<bool> finished{false};
    int answered = 0;        // probes answered within 100 ms while the progress window showed
    int late = 0;            // probes not answered within 100 ms then
    DWORD longestMs = 0;
    bool sawProgress = false;
    std::wstring title;      // the progress window's, as last seen
    HWND owner = nullptr;    // its owner, as last seen

protected:
    // On the probe's thread, after each probe; the window may go meanwhile.
    virtual void Look(HWND progress) {
        sawProgress = true;
        wchar_t text[256] = L"";
        if (GetWindowTextW(progress, text, 256) > 0) title = text;
        if (HWND by = GetWindow(progress, GW_OWNER)) owner = by;
    }

private:
    static DWORD WINAPI Run(void* param) {
        static_cast<ProgressProbe*>(param)->Loop();
        return 0;
    }
    void Loop() {
        while (!finished) {
            if (HWND progress = fake::ThreadWindow(L"KorvaneProgress", nullptr, mainThread_)) {
                const DWORD start = GetTickCount();
                DWORD_PTR result = 0;
                const bool answer = SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 100, &result) != 0;
                const DWORD took = GetTickCount() - start;
                if (answer) ++answered; else ++late;
                if (took > longestMs) longestMs = took;
                Look(progress);
            }
            Sleep(5);
        }
    }

    HANDLE thread_ = nullptr;
    DWORD mainThread_ = 0;   // the progress window is this thread's
};

namespace optest {

// Presses Cancel once the progress window counts `after` files done.
struct CancellingProbe : ProgressProbe {
    int after = 150;
    bool acted = false;
    void Look(HWND progress) override {
        ProgressProbe::Look(progress);
        wchar_t counts[128] = L"";
        GetDlgItemTextW(progress, tk::ProgressWindow::kCountsId, counts, 128);   // "150 of 303 files"
        int done = 0, total = 0;
        if (acted || swscanf(counts, L"%d of %d", &done, &total) != 2 || done < after) return;
        acted = true;
        PostMessageW(progress, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(progress, IDCANCEL)));
    }
};

} // namespace optest
