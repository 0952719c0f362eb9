#pragma once
// How long a window does not answer while this thread works: a second
// thread sends it WM_NULL every 10 ms and times each answer; the longest
// wait is the longest time the window did not answer.
#include <windows.h>
#include <atomic>
#include <cstdio>
#include <string>
#include "BenchSupport.h"

namespace bench {

class AnswerWatch {
public:
    explicit AnswerWatch(HWND window) : window_(window) {
        thread_ = CreateThread(nullptr, 0, &AnswerWatch::Run, this, 0, nullptr);
        // The thread settles while this one answers: the first probes time nothing of the set-up.
        const double until = Seconds() + 0.05;
        while (Seconds() < until) {
            Pump();
            Sleep(1);
        }
        longest_ = 0;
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

    // `name`.longest_unanswered and `name`.probes, and a line when probes failed.
    void Print(const std::string& name) {
        Finish();
        Figure(name + ".longest_unanswered", LongestMs(), "ms");
        Count(name + ".probes", asked_);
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
            Sleep(10);
        }
        return 0;
    }

    HWND window_;
    HANDLE thread_ = nullptr;
    std::atomic<bool> stop_{false};
    double longest_ = 0;
    long asked_ = 0;
    long failed_ = 0;
    DWORD error_ = 0;
};

} // namespace bench
