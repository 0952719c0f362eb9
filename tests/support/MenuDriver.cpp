// WH_CALLWNDPROC hook, thread timer and watchdog that answer a test's popup menus.
#include "tests/support/MenuDriver.h"

#include <gtest/gtest.h>
#include <deque>
#include "tests/support/DialogDriver.h"
#include "tests/support/FakeVss.h"

namespace fake {

namespace {

// Plays the user for popup menus opened on the test's thread. Expectations queue up in the driver;
// the hook takes the front one when a menu opens, and the timer then reads the entries and posts
// one key per tick until the wanted entry is highlighted or the menu has to be closed. Hook and
// timer run on the driver's own thread and reach it through the thread-local current pointer,
// while a second thread only watches for a menu that stays up. Verify turns leftover expectations
// and collected problems into test failures, and the destructor calls it too.
const UINT kTickMs = 15;

// #32768 is the window class Windows itself uses for popup menus.
bool IsMenuWindow(HWND hwnd) {
    wchar_t cls[16] = L"";
    GetClassNameW(hwnd, cls, 16);
    return wcscmp(cls, L"#32768") == 0;
}

BOOL CALLBACK FindShownMenu(HWND hwnd, LPARAM param) {
    if (IsMenuWindow(hwnd) && IsWindowVisible(hwnd)) {
        *reinterpret_cast<HWND*>(param) = hwnd;
        // FALSE ends the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}

HWND ShownMenu(DWORD threadId) {
    HWND found = nullptr;
    EnumThreadWindows(threadId, &FindShownMenu, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Posted rather than sent, so the menu's own modal loop picks the key up from the queue.
void PressKey(HWND menu, WPARAM key) {
    PostMessageW(menu, WM_KEYDOWN, key, 1);
}

std::vector<MenuEntry> ReadEntries(HMENU menu) {
    std::vector<MenuEntry> entries;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = L"";
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 256;
        MenuEntry entry;
        if (GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) {
            entry.command = info.wID;
            entry.separator = (info.fType & MFT_SEPARATOR) != 0;
            entry.text = entry.separator ? L"" : text;
            entry.enabled = !entry.separator && !(info.fState & (MFS_DISABLED | MFS_GRAYED));
            entry.isDefault = (info.fState & MFS_DEFAULT) != 0;
        }
        // Pushed even when the query failed, so the list keeps one entry per menu position; such
        // an entry holds only its defaults.
        entries.push_back(entry);
    }
    return entries;
}

} // namespace

// Stops at the tab before the shortcut text and drops a lone ampersand: "&Open\tCtrl+O" gives
// "Open". In "A && B" the first ampersand is kept because another follows, and the second is
// dropped, giving "A & B".
std::wstring MenuEntry::Name() const {
    std::wstring name;
    for (size_t i = 0; i < text.size() && text[i] != L'\t'; ++i) {
        if (text[i] == L'&' && i + 1 < text.size() && text[i + 1] != L'&') continue;
        name += text[i];
    }
    return name;
}

// The pointer leads into this object's entries and is valid only as long as they are.
const MenuEntry* SeenMenu::Entry(UINT command) const {
    for (const MenuEntry& e : entries)
        if (!e.separator && e.command == command) return &e;
    return nullptr;
}

struct MenuDriver::Impl {
    struct Expectation {
        UINT command = 0;   // 0: close with Esc
        const char* file = "";
        int line = 0;
    };

    DWORD threadId = GetCurrentThreadId();
    DWORD limit = 0;
    const char* file = "";
    int line = 0;
    HHOOK hook = nullptr;
    UINT_PTR timer = 0;
    HANDLE stop = nullptr;
    HANDLE watchdog = nullptr;
    // Written by the watchdog thread and read by the test's thread, hence the interlocked access.
    volatile LONG watchdogFired = 0;
    bool timeoutReported = false;
    std::deque<Expectation> expected;
    std::vector<SeenMenu> seen;
    std::vector<std::string> problems;

    // The menu being answered.
    HMENU open = nullptr;
    bool haveAnswer = false;
    Expectation answer;
    bool read = false;
    bool finishing = false;    // the last key is on its way
    int steps = 0;
    ULONGLONG openedAt = 0;

    // The driver that was current before this one, restored on destruction, so nested drivers must
    // end in reverse order.
    Impl* previous = nullptr;
    static thread_local Impl* current;

    static LRESULT CALLBACK CallProc(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HC_ACTION && current) {
            const CWPSTRUCT* c = reinterpret_cast<const CWPSTRUCT*>(lParam);
            // The system menu (HIWORD of lParam) is not one of ours to answer.
            if (c->message == WM_INITMENUPOPUP && !HIWORD(c->lParam) && !current->open)
                current->Opened(c->hwnd, reinterpret_cast<HMENU>(c->wParam));
            else if (c->message == WM_EXITMENULOOP && current->open)
                current->Closed();
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static VOID CALLBACK TimerProc(HWND, UINT, UINT_PTR, DWORD) {
        if (current) current->Tick();
    }

    // Watches from its own thread: a menu window that stays on screen well
    // past the limit means the thread's timer does not run; Esc closes it.
    static DWORD WINAPI WatchdogProc(void* param) {
        Impl* self = static_cast<Impl*>(param);
        const DWORD kLook = 250;
        HWND watched = nullptr;
        ULONGLONG since = 0;
        while (WaitForSingleObject(self->stop, kLook) == WAIT_TIMEOUT) {
            HWND menu = ShownMenu(self->threadId);
            if (menu != watched) {
                watched = menu;
                since = GetTickCount64();
                continue;
            }
            // The clock starts when the watchdog first sees the window. With a limit of 5000 ms,
            // Esc is posted once it has been up for more than 8000 ms, and again on each look
            // while it remains.
            if (menu && GetTickCount64() - since > self->limit + 3000) {
                InterlockedExchange(&self->watchdogFired, 1);
                PressKey(menu, VK_ESCAPE);
            }
        }
        return 0;
    }

    void Opened(HWND owner, HMENU menu) {
        open = menu;
        read = false;
        finishing = false;
        steps = 0;
        openedAt = GetTickCount64();
        SeenMenu s;
        s.owner = owner;
        haveAnswer = !expected.empty();
        if (haveAnswer) {
            answer = expected.front();
            expected.pop_front();
            s.expected = true;
        } else {
            problems.push_back("unexpected menu (nothing expected)");
        }
        seen.push_back(s);
    }

    void Closed() {
        // No final key was sent, so something other than the driver closed the menu; Work retries
        // on this mark.
        if (!finishing && !seen.empty()) seen.back().interrupted = true;
        open = nullptr;
    }

    void Tick() {
        if (!open) return;
        HWND window = ShownMenu(threadId);
        // The init message arrives before the window is shown, and keys need a window to go to.
        if (!window) return;   // not on screen yet
        SeenMenu& s = seen.back();
        if (!read) {
            s.entries = ReadEntries(open);
            GetWindowRect(window, &s.rect);
            read = true;
        }
        // Later ticks must not post more keys while the final one is being handled. The time limit
        // below no longer applies then; the watchdog still does.
        if (finishing) return;
        if (GetTickCount64() - openedAt > limit) {
            problems.push_back("time limit of " + std::to_string(limit) + " ms passed with a menu open");
            finishing = true;
            EndMenu();
            return;
        }
        if (!haveAnswer || answer.command == 0) {
            finishing = true;
            PressKey(window, VK_ESCAPE);
            return;
        }
        const MenuEntry* target = s.Entry(answer.command);
        if (!target || !target->enabled) {
            ADD_FAILURE_AT(answer.file, answer.line)
                << "menu entry " << answer.command << (target ? " is disabled" : " is not offered");
            finishing = true;
            PressKey(window, VK_ESCAPE);
            return;
        }
        // The highlight is checked before each step, so Enter goes out only when the wanted entry
        // is the selected one.
        if (GetMenuState(open, answer.command, MF_BYCOMMAND) & MF_HILITE) {
            finishing = true;
            PressKey(window, VK_RETURN);
            return;
        }
        // Allows about two rounds through the menu. With 5 entries the bound is 12, so 13 Down
        // keys are posted before the entry counts as unreachable.
        if (steps++ > 2 * static_cast<int>(s.entries.size()) + 2) {
            ADD_FAILURE_AT(answer.file, answer.line) << "menu entry " << answer.command << " cannot be reached";
            finishing = true;
            PressKey(window, VK_ESCAPE);
            return;
        }
        PressKey(window, VK_DOWN);
    }

    void Report(const char* atFile, int atLine) {
        for (const std::string& p : problems) ADD_FAILURE_AT(atFile, atLine) << p;
        problems.clear();
        if (InterlockedCompareExchange(&watchdogFired, 0, 0) && !timeoutReported) {
            timeoutReported = true;
            ADD_FAILURE_AT(file, line) << "a menu stayed open past the time limit; the watchdog closed it";
        }
        for (const Expectation& e : expected) ADD_FAILURE_AT(e.file, e.line) << "the expected menu did not open";
        expected.clear();
    }
};

thread_local MenuDriver::Impl* MenuDriver::Impl::current = nullptr;

MenuDriver::MenuDriver(DWORD timeLimitMs, const char* file, int line) : impl_(new Impl) {
    impl_->limit = timeLimitMs;
    impl_->file = file;
    impl_->line = line;
    impl_->previous = Impl::current;
    Impl::current = impl_.get();
    impl_->hook = SetWindowsHookExW(WH_CALLWNDPROC, &Impl::CallProc, nullptr, impl_->threadId);
    // A timer without a window still fires inside the menu's modal loop, which dispatches
    // WM_TIMER.
    impl_->timer = SetTimer(nullptr, 0, kTickMs, &Impl::TimerProc);
    impl_->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (impl_->stop) impl_->watchdog = CreateThread(nullptr, 0, &Impl::WatchdogProc, impl_.get(), 0, nullptr);
    if (!impl_->hook || !impl_->timer || !impl_->watchdog) ADD_FAILURE_AT(file, line) << "the menu driver cannot run";
}

MenuDriver::~MenuDriver() {
    Verify(impl_->file, impl_->line);
    if (impl_->stop) SetEvent(impl_->stop);
    if (impl_->watchdog) {
        // The watchdog uses impl_ and the stop event, so it must have ended before either goes
        // away.
        WaitForSingleObject(impl_->watchdog, INFINITE);
        CloseHandle(impl_->watchdog);
    }
    if (impl_->stop) CloseHandle(impl_->stop);
    if (impl_->timer) KillTimer(nullptr, impl_->timer);
    if (impl_->hook) UnhookWindowsHookEx(impl_->hook);
    Impl::current = impl_->previous;
}

MenuDriver& MenuDriver::Choose(UINT command, const char* file, int line) {
    impl_->expected.push_back(Impl::Expectation{command, file, line});
    return *this;
}

MenuDriver& MenuDriver::Close(const char* file, int line) {
    impl_->expected.push_back(Impl::Expectation{0, file, line});
    return *this;
}

// The returned pointer leads into the list of seen menus, and the next menu that opens may
// invalidate it. The open callback may run up to three times, since an interrupted menu has used
// up its expectation and needs a new attempt.
const SeenMenu* MenuDriver::Work(UINT command, const std::function<void()>& open, const char* file, int line) {
    const int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        impl_->expected.push_back(Impl::Expectation{command, file, line});
        const size_t before = impl_->seen.size();
        open();
        const bool closed = PumpUntil([&] { return impl_->expected.empty() && !impl_->open; }, impl_->limit);
        PumpFor(20);   // the command the menu posted
        if (!closed || impl_->seen.size() == before) {
            ADD_FAILURE_AT(file, line) << "the menu did not open or did not close";
            impl_->expected.clear();
            return nullptr;
        }
        if (!impl_->seen.back().interrupted) return &impl_->seen.back();
    }
    ADD_FAILURE_AT(file, line) << "the menu was closed from outside " << kAttempts << " times";
    return &impl_->seen.back();
}

bool MenuDriver::Verify(const char* file, int line) {
    // Judged before Report, which clears the problems and expectations; a second call therefore
    // doesn't repeat them. A fired watchdog keeps the result false for good, though it is reported
    // once.
    const bool good = impl_->problems.empty() && impl_->expected.empty() &&
                      !InterlockedCompareExchange(&impl_->watchdogFired, 0, 0);
    impl_->Report(file, line);
    return good;
}

const std::vector<SeenMenu>& MenuDriver::Seen() const { return impl_->seen; }
size_t MenuDriver::Remaining() const { return impl_->expected.size(); }
bool MenuDriver::MenuOpen() const { return impl_->open != nullptr; }

} // namespace fake
