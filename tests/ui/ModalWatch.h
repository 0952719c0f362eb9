#pragma once
// Answers the dialogs and message boxes that open on the test's thread while
// a modal loop runs there (a timer fires in any modal loop of the thread).
// Each new visible dialog is recorded by caption and handed to the answer;
// one that is still open after the time limit is cancelled and counted, so a
// stuck modal never hangs the test.
#include <windows.h>
#include <functional>
#include <set>
#include <string>
#include <vector>

class ModalWatch {
public:
    // Gives true when it answered the dialog. The default answers OK.
    using Answer = std::function<bool(HWND dialog, const std::wstring& caption)>;

    explicit ModalWatch(Answer answer = nullptr, DWORD limitMs = 10000)
        : answer_(std::move(answer)), limitMs_(limitMs) {
        current_ = this;
        timer_ = SetTimer(nullptr, 0, 30, &ModalWatch::OnTimer);
    }
    ~ModalWatch() {
        if (timer_) KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    ModalWatch(const ModalWatch&) = delete;
    ModalWatch& operator=(const ModalWatch&) = delete;

    // Windows that exist before the watch (the window under test) are left alone.
    void Ignore(HWND window) { ignored_.insert(window); }

    std::vector<std::wstring> seen;    // captions, in the order they appeared
    std::vector<std::wstring> texts;   // a message box's text, or "" for other dialogs
    int timedOut = 0;

private:
    struct Open { HWND window; DWORD since; };

    static BOOL CALLBACK Collect(HWND window, LPARAM data) {
        auto* found = reinterpret_cast<std::vector<HWND>*>(data);
        wchar_t className[32] = L"";
        GetClassNameW(window, className, 32);
        if (IsWindowVisible(window) && std::wstring(className) == L"#32770") found->push_back(window);
        return TRUE;
    }

    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
        if (current_) current_->Poll();
    }

    static std::wstring TextOf(HWND window) {
        wchar_t text[1024] = L"";
        GetWindowTextW(window, text, 1024);
        return text;
    }

    void Poll() {
        std::vector<HWND> found;
        EnumThreadWindows(GetCurrentThreadId(), Collect, reinterpret_cast<LPARAM>(&found));
        for (HWND window : found) {
            if (ignored_.count(window)) continue;
            bool known = false;
            for (Open& o : open_) {
                if (o.window != window) continue;
                known = true;
                if (GetTickCount() - o.since > limitMs_) {
                    ++timedOut;
                    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
                    o.since = GetTickCount();
                }
            }
            if (known) continue;
            open_.push_back({window, GetTickCount()});
            const std::wstring caption = TextOf(window);
            seen.push_back(caption);
            HWND boxText = GetDlgItem(window, 0xFFFF);
            texts.push_back(boxText ? TextOf(boxText) : std::wstring());
            const bool answered = answer_ ? answer_(window, caption) : false;
            if (!answered && !answer_) PostMessageW(window, WM_COMMAND, IDOK, 0);
        }
        // Forget windows that are gone.
        for (size_t i = 0; i < open_.size();) {
            if (!IsWindow(open_[i].window)) open_.erase(open_.begin() + static_cast<long>(i));
            else ++i;
        }
    }

    Answer answer_;
    DWORD limitMs_;
    UINT_PTR timer_ = 0;
    std::set<HWND> ignored_;
    std::vector<Open> open_;
    static inline ModalWatch* current_ = nullptr;
};
