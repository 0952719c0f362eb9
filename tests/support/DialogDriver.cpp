// WH_CBT hook, thread timer and watchdog that answer a test's dialogs.
#include "tests/support/DialogDriver.h"

#include <commdlg.h>
#include <dlgs.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <deque>
#include <sstream>
#include "tests/support/FakeVss.h"

namespace fake {

namespace {

const UINT kTickMs = 15;
const int kMessageBoxTextId = 0xFFFF;
const int kMessageBoxIconId = 0x0440;

// "#32770" is the system's class for dialogs and message boxes. Child windows of that class, such
// as pages inside another dialog, are left out because they are not answered on their own.
bool IsDialogWindow(HWND hwnd) {
    wchar_t cls[16] = L"";
    GetClassNameW(hwnd, cls, 16);
    return wcscmp(cls, L"#32770") == 0 && !(GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD);
}

BOOL CALLBACK CollectDialog(HWND hwnd, LPARAM param) {
    if (IsDialogWindow(hwnd) && IsWindowVisible(hwnd)) reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
    return TRUE;
}

// Runs on the watchdog's thread, so it posts: a sent message would wait for the very thread that
// is stuck. WM_CLOSE is for windows that do not react to a Cancel command.
BOOL CALLBACK CancelWindow(HWND hwnd, LPARAM) {
    PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    return TRUE;
}

std::vector<HWND> ThreadDialogs(DWORD threadId) {
    std::vector<HWND> out;
    EnumThreadWindows(threadId, &CollectDialog, reinterpret_cast<LPARAM>(&out));
    return out;
}

std::vector<int> Buttons(HWND dialog) {
    std::vector<int> ids;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t cls[16] = L"";
        GetClassNameW(child, cls, 16);
        if (_wcsicmp(cls, L"Button") == 0 && IsWindowVisible(child)) {
            // Check boxes, radio buttons and group boxes share the class "Button"; the low four
            // style bits tell them from push buttons.
            LONG style = GetWindowLongW(child, GWL_STYLE) & 0x0F;
            if (style == BS_PUSHBUTTON || style == BS_DEFPUSHBUTTON) ids.push_back(GetDlgCtrlID(child));
        }
    }
    return ids;
}

bool Has(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

std::string Where(const char* file, int line) {
    std::ostringstream s;
    s << file << ":" << line;
    return s.str();
}

} // namespace

// The hook, the timer and the public methods work on the test's thread. The watchdog's thread
// touches just stop, limit, threadId and watchdogFired, which is why the lists need no lock.
struct DialogDriver::Impl {
    struct Expectation {
        bool box = false;
        bool anyCaption = false;
        std::wstring caption;
        bool anyText = true;
        std::wstring text;
        int button = IDOK;
        Action action;
        const char* file = "";
        int line = 0;
    };

    // Taken at construction, so the driver must be created on the thread that shows the dialogs.
    DWORD threadId = GetCurrentThreadId();
    DWORD limit = 0;
    ULONGLONG deadline = 0;
    const char* file = "";
    int line = 0;
    HHOOK hook = nullptr;
    UINT_PTR timer = 0;
    HANDLE stop = nullptr;
    HANDLE watchdog = nullptr;
    volatile LONG watchdogFired = 0;
    bool timedOut = false;
    bool timeoutReported = false;
    std::deque<Expectation> expected;
    std::vector<SeenWindow> seen;
    std::vector<HWND> known;      // handled or ignored
    std::vector<HWND> activated;  // noticed by the hook, not yet handled
    std::vector<std::string> problems;
    Impl* previous = nullptr;

    // Hook and timer callbacks get no pointer of ours, so they find the driver here. One driver
    // may be created inside another's lifetime; the inner one then gets the callbacks of both
    // until it is destroyed.
    static thread_local Impl* current;

    bool Known(HWND hwnd) const { return std::find(known.begin(), known.end(), hwnd) != known.end(); }

    // Just notes the window: at HCBT_ACTIVATE it is only about to be activated and may not be
    // visible yet, so the next tick deals with it.
    static LRESULT CALLBACK CbtProc(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HCBT_ACTIVATE && current) {
            HWND hwnd = reinterpret_cast<HWND>(wParam);
            // Activation may also pass to another process's window when ours closes.
            if (IsDialogWindow(hwnd) && GetWindowThreadProcessId(hwnd, nullptr) == current->threadId &&
                !current->Known(hwnd))
                current->activated.push_back(hwnd);
        }
        // A nonzero result would forbid the activation, so the decision is passed on.
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    // Thread timers are dispatched by whatever message loop runs on the thread, including the
    // modal loop of a dialog or message box. That is how a window gets answered while the test is
    // blocked in the call that opened it.
    static VOID CALLBACK TimerProc(HWND, UINT, UINT_PTR, DWORD) {
        if (current) current->Tick();
    }

    static DWORD WINAPI WatchdogProc(void* param) {
        Impl* self = static_cast<Impl*>(param);
        // The extra 3000 ms let Tick act on the limit first: with a limit of 5000 the timer
        // cancels from 5 seconds on, the watchdog from 8. After that it repeats each second, as
        // closing one window may bring up another.
        if (WaitForSingleObject(self->stop, self->limit + 3000) != WAIT_TIMEOUT) return 0;
        InterlockedExchange(&self->watchdogFired, 1);
        do {
            // The thread is stuck somewhere its timer cannot reach: cancel
            // and close whatever it shows.
            EnumThreadWindows(self->threadId, &CancelWindow, 0);
        } while (WaitForSingleObject(self->stop, 1000) == WAIT_TIMEOUT);
        return 0;
    }

    void Tick() {
        if (!timedOut && GetTickCount64() > deadline) {
            timedOut = true;
            problems.push_back("time limit of " + std::to_string(limit) + " ms passed with dialogs still open");
        }
        // Once set, timedOut stays set, and later ticks cancel whatever dialogs they find,
        // expected or not. EndDialog is for those whose procedure ignores the Cancel command; it
        // can be called here because Tick runs on the dialogs' own thread.
        if (timedOut) {
            for (HWND hwnd : ThreadDialogs(threadId)) {
                PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                EndDialog(hwnd, IDCANCEL);
            }
            return;
        }
        // Windows the hook saw first (activation order), then any the scan finds.
        std::vector<HWND> candidates;
        // Emptied into a local list because handling a window can activate others, and the hook
        // would then add to activated during the loop.
        candidates.swap(activated);
        std::vector<HWND> scanned = ThreadDialogs(threadId);
        std::reverse(scanned.begin(), scanned.end());   // z-order: bottom (older) first
        candidates.insert(candidates.end(), scanned.begin(), scanned.end());
        for (HWND hwnd : candidates) {
            if (timedOut) return;
            // Checked anew for each candidate: the same window may come from both lists, and
            // handling an earlier one may have closed it or let a nested Tick handle it. A window
            // not yet visible is dropped here and found by a later scan.
            if (!IsWindow(hwnd) || !IsWindowVisible(hwnd) || Known(hwnd)) continue;
            Handle(hwnd);   // may re-enter Tick through a nested modal loop
        }
    }

    void Handle(HWND hwnd) {
        // Marked before anything else, so that a nested Tick does not handle the same window
        // twice.
        known.push_back(hwnd);
        SeenWindow w;
        w.hwnd = hwnd;
        w.caption = WindowText(hwnd);
        w.owner = GetWindow(hwnd, GW_OWNER);
        w.buttons = Buttons(hwnd);
        HWND text = GetDlgItem(hwnd, kMessageBoxTextId);
        w.messageBox = text != nullptr;
        if (w.messageBox) {
            w.text = WindowText(text);
            w.icon = reinterpret_cast<HICON>(SendDlgItemMessageW(hwnd, kMessageBoxIconId, STM_GETICON, 0, 0));
        }
        // Only the first expectation is compared, so windows must come in the order they were
        // announced. On a mismatch it stays at the front and waits for the next window.
        bool match = !expected.empty() && (expected.front().anyCaption || expected.front().caption == w.caption);
        if (!match) {
            w.expected = false;
            seen.push_back(w);
            problems.push_back("unexpected window \"" + Utf8(w.caption) + "\" text \"" + Utf8(w.text) + "\"" +
                               (expected.empty() ? std::string(" (nothing expected)")
                                                 : " (expected \"" + Utf8(expected.front().caption) + "\" from " +
                                                       Where(expected.front().file, expected.front().line) + ")"));
            // Prefers the answer that commits to least: a box with just Yes and No gets No. With
            // none of the three present, IDCANCEL is posted anyway.
            int button = Has(w.buttons, IDCANCEL) ? IDCANCEL : Has(w.buttons, IDNO) ? IDNO : Has(w.buttons, IDOK) ? IDOK : IDCANCEL;
            Click(hwnd, button);
            return;
        }
        // Copied and removed before the action runs: the action may open another dialog, whose
        // nested Tick must find the next expectation at the front.
        Expectation e = expected.front();
        expected.pop_front();
        w.expected = true;
        seen.push_back(w);
        if (e.box) {
            // A wrong text fails the test at the line of the expectation, but the button is still
            // clicked so that the test can go on.
            if (!e.anyText && e.text != w.text)
                ADD_FAILURE_AT(e.file, e.line) << "box \"" << Utf8(w.caption) << "\" says \"" << Utf8(w.text)
                                               << "\", expected \"" << Utf8(e.text) << "\"";
            Click(hwnd, e.button);
            return;
        }
        try {
            e.action(hwnd);
        } catch (...) {
            ADD_FAILURE_AT(e.file, e.line) << "the action for \"" << Utf8(e.caption) << "\" threw";
        }
    }

    // Problems are reported at the caller's line, missing windows at the line that expected them.
    // The lists are emptied so that the destructor does not repeat what Verify reported; the
    // watchdog's flag stays set and needs timeoutReported for that.
    void Report(const char* atFile, int atLine) {
        for (const std::string& p : problems) ADD_FAILURE_AT(atFile, atLine) << p;
        problems.clear();
        // Exchanging 0 for 0 changes nothing and serves as an atomic read of the flag the other
        // thread sets.
        if (InterlockedCompareExchange(&watchdogFired, 0, 0) && !timeoutReported) {
            timeoutReported = true;
            ADD_FAILURE_AT(atFile, atLine) << "the watchdog had to close this thread's windows";
        }
        for (const Expectation& e : expected)
            ADD_FAILURE_AT(e.file, e.line) << "expected " << (e.box ? "box" : "dialog") << " \"" << Utf8(e.caption)
                                           << "\" never came";
        expected.clear();
    }
};

thread_local DialogDriver::Impl* DialogDriver::Impl::current = nullptr;

DialogDriver::DialogDriver(DWORD timeLimitMs, const char* file, int line) : impl_(new Impl) {
    Impl& d = *impl_;
    d.limit = timeLimitMs;
    d.deadline = GetTickCount64() + timeLimitMs;
    d.file = file;
    d.line = line;
    // Dialogs already on screen belong to the test, not to the expectations.
    d.known = ThreadDialogs(d.threadId);
    d.previous = Impl::current;
    // Set before the hook and timer are armed, as both callbacks do nothing without it.
    Impl::current = &d;
    d.hook = SetWindowsHookExW(WH_CBT, &Impl::CbtProc, nullptr, d.threadId);
    // With no window the system chooses the timer's id, which KillTimer needs later. Ticks come
    // only while the thread dispatches messages.
    d.timer = SetTimer(nullptr, 0, kTickMs, &Impl::TimerProc);
    // Manual reset, so that once set it ends whichever of its two waits the watchdog is in.
    d.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (d.stop) d.watchdog = CreateThread(nullptr, 0, &Impl::WatchdogProc, &d, 0, nullptr);
    if (!d.hook || !d.timer || !d.watchdog) ADD_FAILURE_AT(file, line) << "DialogDriver could not arm its hook, timer or watchdog";
}

// The hook and timer go before the state they use, and the watchdog is waited for because it holds
// a pointer to that state. Restoring previous requires nested drivers to be destroyed in reverse
// order.
DialogDriver::~DialogDriver() {
    Impl& d = *impl_;
    d.Report(d.file, d.line);
    if (d.timer) KillTimer(nullptr, d.timer);
    if (d.hook) UnhookWindowsHookEx(d.hook);
    if (d.stop) SetEvent(d.stop);
    if (d.watchdog) {
        WaitForSingleObject(d.watchdog, INFINITE);
        CloseHandle(d.watchdog);
    }
    if (d.stop) CloseHandle(d.stop);
    Impl::current = d.previous;
}

// A null caption or text matches anything. Both strings are copied, but file is kept as a pointer
// and must outlive the driver, as a __FILE__ literal does.
DialogDriver& DialogDriver::ExpectBox(const wchar_t* caption, const wchar_t* text, int button, const char* file, int line) {
    Impl::Expectation e;
    e.box = true;
    e.anyCaption = caption == nullptr;
    if (caption) e.caption = caption;
    e.anyText = text == nullptr;
    if (text) e.text = text;
    e.button = button;
    e.file = file;
    e.line = line;
    impl_->expected.push_back(e);
    return *this;
}

// The action runs inside a timer tick on the test's thread and must see to closing the dialog
// itself: nothing is clicked after it, and a dialog left open stays until the time limit.
DialogDriver& DialogDriver::ExpectDialog(const wchar_t* caption, Action action, const char* file, int line) {
    Impl::Expectation e;
    e.anyCaption = caption == nullptr;
    if (caption) e.caption = caption;
    e.action = std::move(action);
    e.file = file;
    e.line = line;
    impl_->expected.push_back(e);
    return *this;
}

// An ignored window is neither matched nor reported, but it is still cancelled once the time limit
// has passed.
void DialogDriver::Ignore(HWND window) { impl_->known.push_back(window); }

bool DialogDriver::Verify(const char* file, int line) {
    // Worked out before Report empties the lists. A wrong box text or a throwing action has
    // already failed the test directly and does not make this false.
    bool ok = impl_->problems.empty() && impl_->expected.empty() && !impl_->timedOut &&
              !InterlockedCompareExchange(&impl_->watchdogFired, 0, 0);
    impl_->Report(file, line);
    return ok;
}

const std::vector<SeenWindow>& DialogDriver::Seen() const { return impl_->seen; }
size_t DialogDriver::Remaining() const { return impl_->expected.size(); }
bool DialogDriver::TimedOut() const { return impl_->timedOut || InterlockedCompareExchange(&impl_->watchdogFired, 0, 0); }

// ------------------------------------------------------------------ helpers

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Tested after the queue is drained, so even a timeout of 0 handles the waiting messages
        // once before giving up.
        if (done()) return true;
        ULONGLONG now = GetTickCount64();
        if (now >= end) return done();
        // Waits at most 10 ms, since the condition may change without a message arriving: with 25
        // ms left it waits 10, with 4 left it waits 4.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(end - now, 10)), QS_ALLINPUT);
    }
}

void PumpFor(DWORD ms) {
    PumpUntil([] { return false; }, ms);
}

// Sent, so it returns after the dialog has handled the command. If that opens a modal dialog, the
// call lasts until the dialog closes.
void Press(HWND dialog, int id) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Posted, so it returns at once and the dialog's own loop handles the click later; Handle relies
// on this to get out of the tick first.
void Click(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

std::wstring WindowText(HWND window) {
    int n = GetWindowTextLengthW(window);
    if (n <= 0) return std::wstring();
    // One more than the length, for the closing zero. The reported length may exceed the real
    // text, so the string is then cut to what was copied.
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    int got = GetWindowTextW(window, &s[0], n + 1);
    s.resize(static_cast<size_t>(got > 0 ? got : 0));
    return s;
}

std::wstring ItemText(HWND dialog, int id) { return WindowText(GetDlgItem(dialog, id)); }

std::wstring MessageBoxText(HWND box) { return ItemText(box, kMessageBoxTextId); }

namespace {

struct WindowSearch {
    const wchar_t* className;
    const wchar_t* caption;
    HWND found;
};

// Returning FALSE ends the enumeration at the first match. The class is compared without regard to
// case, the caption exactly.
BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
    WindowSearch& search = *reinterpret_cast<WindowSearch*>(param);
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    if (lstrcmpiW(name, search.className) != 0) return TRUE;
    if (search.caption && WindowText(window) != search.caption) return TRUE;
    search.found = window;
    return FALSE;
}

} // namespace

// A thread of 0 means the calling one. Searches top-level windows, not their children, and gives
// null when none matches.
HWND ThreadWindow(const wchar_t* className, const wchar_t* caption, DWORD thread) {
    WindowSearch search = {className, caption, nullptr};
    EnumThreadWindows(thread ? thread : GetCurrentThreadId(), &MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring FileDialogFolder(HWND dialog) {
    wchar_t buf[MAX_PATH * 2] = L"";
    LRESULT n = SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH * 2, reinterpret_cast<LPARAM>(buf));
    // The message gives a negative result on failure, which becomes an empty string.
    return n > 0 ? std::wstring(buf) : std::wstring();
}

std::wstring FileDialogFileName(HWND dialog) {
    // The name field is a combo box in some styles of the file dialog and a plain edit control in
    // others.
    HWND field = GetDlgItem(dialog, cmb13);
    if (!field) field = GetDlgItem(dialog, edt1);
    return WindowText(field);
}

void FileDialogChoose(HWND dialog, const wchar_t* path) {
    HWND field = GetDlgItem(dialog, cmb13);
    if (!field) field = GetDlgItem(dialog, edt1);
    SetWindowTextW(field, path);
    // Posted, so the dialog is still open when this returns.
    Click(dialog, IDOK);
}

} // namespace fake
