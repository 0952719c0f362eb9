#pragma once
// Reading and answering the popup menus that open on the test's thread.
//
// MenuDriver notices a menu by the WM_INITMENUPOPUP its owner receives (a
// WH_CALLWNDPROC hook) and answers it from a thread timer, which runs inside
// the menu's own modal loop: it reads the entries as the menu shows them,
// then works the menu as a user does with the keyboard, Down until the
// chosen entry is highlighted and then Enter, or Esc to close it. The chosen
// entry's command then reaches the owner the way the menu sends it.
//
//   MenuDriver menus;
//   menus.Choose(IDC_MAIN_CHECKOUT);          // the next menu: "Check Out..."
//   ... something opens a menu ...
//   ASSERT_EQ(1u, menus.Seen().size());
//   EXPECT_TRUE(menus.Seen()[0].Entry(IDC_MAIN_CHECKOUT)->enabled);
//   menus.Verify();
//
// A menu that something else closes before the driver has answered it (in a
// display shared with other programs, one of them taking the foreground
// ends the menu as it would for a user) is marked `interrupted`; Work opens
// such a menu again. A menu nobody expected fails the test and is closed; so
// does one whose chosen entry is missing or disabled. A menu still open when the time limit
// passes is closed and fails the test (a watchdog thread presses Esc should
// the timer never run). Failures name the line of the call that set up the
// expectation.
#include <windows.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fake {

struct MenuEntry {
    UINT command = 0;        // 0 for a separator
    std::wstring text;       // as written, ampersands included
    bool separator = false;
    bool enabled = false;
    bool isDefault = false;

    std::wstring Name() const;   // the text without ampersands and without a shortcut after a tab
};

struct SeenMenu {
    HWND owner = nullptr;    // the window that received WM_INITMENUPOPUP
    RECT rect = {0, 0, 0, 0};   // the menu window's, in screen coordinates
    std::vector<MenuEntry> entries;
    bool expected = false;
    bool interrupted = false;   // closed by something else before it was answered
    const MenuEntry* Entry(UINT command) const;   // null when absent
};

class MenuDriver {
public:
    explicit MenuDriver(DWORD timeLimitMs = 20000, const char* file = __builtin_FILE(), int line = __builtin_LINE());
    ~MenuDriver();   // Verify, then unhooks
    MenuDriver(const MenuDriver&) = delete;
    MenuDriver& operator=(const MenuDriver&) = delete;

    // The next menu is answered by choosing the entry with `command`.
    MenuDriver& Choose(UINT command, const char* file = __builtin_FILE(), int line = __builtin_LINE());
    // The next menu is read and closed with Esc.
    MenuDriver& Close(const char* file = __builtin_FILE(), int line = __builtin_LINE());

    // Opens a menu with `open` (a click, a key, a message), answers it with
    // Choose(command), or Close when `command` is 0, and pumps until it is
    // closed and what it posted has run. Opens it again, up to three times,
    // when it was interrupted. Gives the menu as last seen, or null (and
    // fails the test) when none opened.
    const SeenMenu* Work(UINT command, const std::function<void()>& open,
                         const char* file = __builtin_FILE(), int line = __builtin_LINE());

    // Fails the test for every expectation not met (once), a time-out, an
    // unexpected menu or an entry that could not be chosen. True when all is well.
    bool Verify(const char* file = __builtin_FILE(), int line = __builtin_LINE());

    const std::vector<SeenMenu>& Seen() const;   // in the order they opened
    size_t Remaining() const;                    // expectations not yet met
    bool MenuOpen() const;                       // a menu is being shown now

    struct Impl;
private:
    std::unique_ptr<Impl> impl_;
};

} // namespace fake
