#pragma once
// One compare of the Differences window, run on a thread of its own: reads
// the sides it is not given, compares them under the options and tells the
// window by a posted message. Pure computation: no COM, no window calls but
// the one PostMessageW. Destroying the job stops it (the compare notices
// within milliseconds) and waits for the thread, so a window may close at any
// moment and no thread outlives it.
#include <windows.h>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "diff/FileComparison.h"

namespace diffwindow {

struct CompareRequest {
    std::wstring leftPath;
    std::wstring rightPath;
    std::shared_ptr<const diff::TextFile> left;    // read already, or null
    std::shared_ptr<const diff::TextFile> right;
    diff::CompareOptions options;
};

struct CompareOutcome {
    HRESULT leftStatus = S_OK;    // of reading each side
    HRESULT rightStatus = S_OK;
    std::shared_ptr<const diff::TextFile> left;
    std::shared_ptr<const diff::TextFile> right;
    diff::Comparison comparison;
    size_t widestLine = 0;
};

class CompareJob {
public:
    // Starts at once; posts `message` (wParam = tag) to `notify` when done.
    CompareJob(CompareRequest request, HWND notify, UINT message, WPARAM tag);
    ~CompareJob();
    CompareJob(const CompareJob&) = delete;
    CompareJob& operator=(const CompareJob&) = delete;

    bool WaitDone(DWORD milliseconds) const;
    bool Done() const noexcept { return done_.load(std::memory_order_acquire); }
    WPARAM Tag() const noexcept { return tag_; }
    // Only once Done(); the thread no longer touches it.
    CompareOutcome& Outcome() noexcept { return outcome_; }

private:
    void Run() noexcept;

    CompareRequest request_;
    HWND notify_;
    UINT message_;
    WPARAM tag_;
    CompareOutcome outcome_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> done_{false};
    HANDLE doneEvent_ = nullptr;
    std::thread thread_;
};

} // namespace diffwindow
