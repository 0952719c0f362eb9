#pragma once
// How long a window does not answer while this thread works: a second
// thread sends it WM_NULL every 10 ms and times each answer; the longest
// wait is the longest time the window did not answer. After each answer it
// also looks, as a user would, for a progress window on the window's
// thread: another visible top-level window holding a progress bar, and
// whether that window has a Cancel button (a button of id 2).
#include <windows.h>
#include <commctrl.h>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <string>
#include "BenchSupport.h"

namespace bench {

// What a look for a progress window found.
struct ProgressSighting {
    bool progress = false;   // a window with a progress bar showed
    bool cancel = false;     // it had a button of id 2, enabled and visible
};

// What `window` is: a visible window holding a progress bar, and with a
// visible, enabled button of id 2 (Cancel).
inline ProgressSighting LookAt(HWND window) {
    ProgressSighting found;
    if (!IsWindowVisible(window) || !FindWindowExW(window, nullptr, PROGRESS_CLASSW, nullptr)) return found;
    found.progress = true;
    HWND button = GetDlgItem(window, IDCANCEL);
    wchar_t kind[32] = L"";
    found.cancel = button && GetClassNameW(button, kind, 32) && _wcsicmp(kind, L"Button") == 0 &&
                   IsWindowVisible(button) && IsWindowEnabled(button);
    return found;
}

// Looks over the top-level windows of `thread` but `except` for a progress
// window and its Cancel button.
class ProgressLook {
public:
    static ProgressSighting On(DWORD thread, HWND except) {
        ProgressLook look(except);
        EnumThreadWindows(thread, &ProgressLook::Visit, reinterpret_cast<LPARAM>(&look));
        return look.found_;
    }

private:
    explicit ProgressLook(HWND except) : except_(except) {}
    static BOOL CALLBACK Visit(HWND window, LPARAM param) {
        ProgressLook& self = *reinterpret_cast<ProgressLook*>(param);
        if (window == self.except_) return TRUE;
        const ProgressSighting seen = LookAt(window);
        self.found_.progress = self.found_.progress || seen.progress;
        self.found_.cancel = self.found_.cancel || seen.cancel;
        return TRUE;
    }
    HWND except_;
    ProgressSighting found_;
};

class AnswerWatch {
public:
    explicit AnswerWatch(HWND window) : window_(window), windowThread_(GetWindowThreadProcessId(window, nullptr)) {
        thread_ = CreateThread(nullptr, 0, &AnswerWatch::Run, this, 0, nullptr);
        // The thread settles while this one answers: the first probes time nothing of the set-up.
        const double until = Seconds() + 0.05;
        while (Seconds() < until) {
            Pump();
            Sleep(1);
        }
        longest_ = 0;
        sawProgress_ = false;
        sawCancel_ = false;
    }
    ~AnswerWatch() { Finish(); }
    AnswerWatch(const AnswerWatch&) = delete;
    AnswerWatch& operator=(const AnswerWatch&) = delete;

    // Stops asking; the figures are final afterwards.
    void Finish() {
        if (!thread_) return;
        stop_ = true;
        Pump();   // the last probe may be waiting for this thread
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    double LongestMs() const noexcept { return longest_ * 1000; }
    long Asked() const noexcept { return asked_; }
    bool SawProgress() const noexcept { return sawProgress_; }
    bool SawCancel() const noexcept { return sawCancel_; }

    // `name`.longest_unanswered, `name`.probes, `name`.progress_window and
    // `name`.cancel_button (1 when seen, else 0), and a line when probes failed.
    void Print(const std::string& name) {
        Finish();
        Figure(name + ".longest_unanswered", LongestMs(), "ms");
        Count(name + ".probes", asked_);
        Count(name + ".progress_window", sawProgress_ ? 1 : 0);
        Count(name + ".cancel_button", sawCancel_ ? 1 : 0);
        if (failed_) std::printf("# %ld probes failed (%lu)\n", failed_, error_);
    }

private:
    static DWORD WINAPI Run(void* param) {
        AnswerWatch& self = *static_cast<AnswerWatch*>(param);
        while (!self.stop_) {
            const double start = Seconds();
            DWORD_PTR result = 0;
            if (!SendMessageTimeoutW(self.window_, WM_NULL, 0, 0, SMTO_NORMAL, 600000, &result)) {
                ++self.failed_;
                self.error_ = GetLastError();
            }
            const double waited = Seconds() - start;
            if (waited > self.longest_) self.longest_ = waited;
            ++self.asked_;
            const ProgressSighting seen = ProgressLook::On(self.windowThread_, self.window_);
            if (seen.progress) self.sawProgress_ = true;
            if (seen.cancel) self.sawCancel_ = true;
            Sleep(10);
        }
        return 0;
    }

    HWND window_;
    DWORD windowThread_;
    HANDLE thread_ = nullptr;
    std::atomic<bool> stop_{false};
    double longest_ = 0;
    long asked_ = 0;
    long failed_ = 0;
    DWORD error_ = 0;
    std::atomic<bool> sawProgress_{false};
    std::atomic<bool> sawCancel_{false};
};

} // namespace bench
