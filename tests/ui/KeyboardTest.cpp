// The main window's keys against the test double: each command's key runs
// its button's handler while the button is enabled and nothing otherwise,
// through the program's message loop (MainDialog::TranslateKeys before the
// dialog's own key handling); the context menu shows the keys.
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "tests/operations/OperationDriving.h"
#include "tests/support/MenuDriver.h"
#include "tests/ui/MainWindow.h"
#include "operations/OperationDialogIds.h"
#include "ui/MainDialogIds.h"
#include "views/TypeToFind.h"
#include "vss/LoginDialogIds.h"

namespace {

class KeyboardTest : public MainWindowTest {
protected:
    // $/Web with a.txt (not checked out) and mine.txt (checked out to the
    // user); the window starts on $/Web.
    void SetUp() override {
        AddWeb();
        vss.File(L"$/Web/mine.txt").CheckedOut(VSSFILE_CHECKEDOUT_ME, L"Admin");
        vss.File(L"$/Web/alpha.txt");
        vss.File(L"$/Web/Lib/deep.txt");
        Open(Start::Succeeds);
        Show();
        TreeView_Expand(Tree(), TreeView_GetSelection(Tree()), TVE_EXPAND);
        Pump(dialog, 10);
    }
    void TearDown() override {
        SetControl(false);
        MainWindowTest::TearDown();
    }
    // The program's loop: the window's keys first, then the dialog's.
    void PumpWithKeys(DWORD forMs = 50) {
        const DWORD start = GetTickCount();
        MSG msg;
        do {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (window->TranslateKeys(msg)) continue;
                if (IsDialogMessageW(dialog, &msg)) continue;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            Sleep(5);
        } while (GetTickCount() - start < forMs);
    }
    // The keyboard's state as the thread reads it (GetKeyState).
    static void SetControl(bool down) {
        BYTE state[256] = {};
        if (!GetKeyboardState(state)) return;
        state[VK_CONTROL] = down ? 0x80 : 0;
        state[VK_LCONTROL] = down ? 0x80 : 0;
        SetKeyboardState(state);
    }
    // A key typed in the tree, with Ctrl held or not.
    void Type(WPARAM key, bool control) {
        SetFocus(Tree());
        SetControl(control);
        PostMessageW(Tree(), WM_KEYDOWN, key, 1);
        PostMessageW(Tree(), WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
        PumpWithKeys(30);
        SetControl(false);
        Pump(dialog, 10);
    }
};

struct KeyCase {
    WPARAM key;
    const wchar_t* path;
    const wchar_t* prompt;   // the operation dialog it opens, or null for none
};

TEST_F(KeyboardTest, EachCommandsKeyRunsItsButtonWhileTheButtonIsEnabled) {
    const KeyCase cases[] = {
        {'O', L"$/Web/a.txt", L"Checkout Item:"},
        {'O', L"$/Web/mine.txt", nullptr},   // Check Out disabled
        {'I', L"$/Web/mine.txt", L"Checkin Item:"},
        {'I', L"$/Web/a.txt", nullptr},      // Check In disabled
        {'U', L"$/Web/mine.txt", L"Undo Checkout Item:"},
        {'U', L"$/Web/a.txt", nullptr},
        {'L', L"$/Web/a.txt", L"Label for a.txt:"},
        {'G', L"$/Web/a.txt", L"Retrieve a.txt to:"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.key)) + " on " + fake::Utf8(c.path));
        Select(c.path);
        const size_t seenBefore = driver.Seen().size();
        optest::Shown shown;
        optest::Answer cancel;
        cancel.button = IDCANCEL;
        if (c.prompt) optest::ExpectOperation(driver, shown, cancel);
        Type(c.key, true);
        EXPECT_EQ(0u, driver.Remaining()) << "the key opened no dialog";
        if (c.prompt) {
            EXPECT_EQ(c.prompt, shown.prompt);
        } else {
            EXPECT_EQ(seenBefore, driver.Seen().size()) << "a disabled button's key ran its command";
        }
    }
    // Without Ctrl a letter is no command.
    Select(L"$/Web/a.txt");
    const size_t seenBefore = driver.Seen().size();
    Type('O', false);
    EXPECT_EQ(seenBefore, driver.Seen().size());
}

TEST_F(KeyboardTest, CtrlHLoadsTheHistoryOnlyWhileLoadHistoryIsEnabled) {
    Select(L"$/Web/a.txt");
    ASSERT_EQ(0, ListView_GetItemCount(History()));
    EnableWindow(GetDlgItem(dialog, IDC_MAIN_LOADHISTORY), FALSE);
    Type('H', true);
    EXPECT_EQ(0, ListView_GetItemCount(History()));
    EnableWindow(GetDlgItem(dialog, IDC_MAIN_LOADHISTORY), TRUE);
    Type('H', true);
    EXPECT_EQ(3, ListView_GetItemCount(History()));
}

TEST_F(KeyboardTest, TheTreeMenuShowsEachCommandsKey) {
    Select(L"$/Web/a.txt");
    fake::MenuDriver menus;
    const fake::SeenMenu* seen = menus.Work(0, [&] {
        SendMessageW(Tree(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Tree()), -1);
    });
    ASSERT_NE(nullptr, seen);
    struct Shortcut {
        UINT command;
        const wchar_t* key;
    };
    const Shortcut shortcuts[] = {
        {IDC_MAIN_GETLATEST, L"Ctrl+G"}, {IDC_MAIN_CHECKOUT, L"Ctrl+O"},   {IDC_MAIN_CHECKIN, L"Ctrl+I"},
        {IDC_MAIN_UNDOCHECKOUT, L"Ctrl+U"}, {IDC_MAIN_LABELITEM, L"Ctrl+L"}, {IDC_MAIN_LOADHISTORY, L"Ctrl+H"},
        {IDM_MAIN_DIFFERENCES, L"Ctrl+D"}, {IDM_MAIN_REFRESH, L"F5"},
    };
    for (const Shortcut& s : shortcuts) {
        const fake::MenuEntry* entry = seen->Entry(s.command);
        ASSERT_NE(nullptr, entry) << s.command;
        const size_t tab = entry->text.find(L'\t');
        ASSERT_NE(std::wstring::npos, tab) << fake::Utf8(entry->text);
        EXPECT_EQ(s.key, entry->text.substr(tab + 1)) << fake::Utf8(entry->text);
    }
}

// The centre of a window's rectangle, in screen coordinates.
POINT CentreOf(HWND window) {
    RECT r = {0, 0, 0, 0};
    GetWindowRect(window, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

struct FocusCase {
    const wchar_t* path;
    int button;
    int field;   // the control with the focus at opening
};

TEST_F(KeyboardTest, TheOperationDialogOpensCentredWithTheFocusInTheFieldToFill) {
    const FocusCase cases[] = {
        {L"$/Web/a.txt", IDC_MAIN_CHECKOUT, IDC_OPERATION_COMMENT},
        {L"$/Web/mine.txt", IDC_MAIN_CHECKIN, IDC_OPERATION_COMMENT},
        {L"$/Web/a.txt", IDC_MAIN_LABELITEM, IDC_OPERATION_ITEM},
        {L"$/Web", IDC_MAIN_ADDFILE, IDC_OPERATION_ITEM},
        {L"$/Web", IDC_MAIN_NEWPROJECT, IDC_OPERATION_ITEM},
    };
    // Off the centre of the screen, so that centring on the screen shows.
    SetWindowPos(dialog, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    const POINT main = CentreOf(dialog);
    for (const FocusCase& c : cases) {
        SCOPED_TRACE(fake::Utf8(c.path) + " " + std::to_string(c.button));
        Select(c.path);
        int focused = 0;
        POINT at = {0, 0};
        driver.ExpectDialog(L"Dialog", [&](HWND operation) {
            // Without a window manager the display may take the activation
            // away; given back, the dialog restores its own focus.
            if (!GetFocus()) SetActiveWindow(operation);
            focused = GetDlgCtrlID(GetFocus());
            at = CentreOf(operation);
            fake::Press(operation, IDCANCEL);
        });
        SetActiveWindow(dialog);   // as after a click on it: the dialog's owner
        fake::Press(dialog, c.button);
        Pump(dialog, 20);
        EXPECT_EQ(c.field, focused);
        // The main window is larger than the dialog: centred, the dialog stays inside the work area.
        EXPECT_NEAR(main.x, at.x, 1);
        EXPECT_NEAR(main.y, at.y, 1);
    }
}

TEST_F(KeyboardTest, TheLoginDialogOpensCentredWithTheFocusInTheName) {
    SetWindowPos(dialog, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    const POINT main = CentreOf(dialog);
    int focused = 0;
    POINT at = {0, 0};
    driver.ExpectDialog(L"Login", [&](HWND login) {
        if (!GetFocus()) SetActiveWindow(login);
        focused = GetDlgCtrlID(GetFocus());
        at = CentreOf(login);
        fake::Press(login, IDCANCEL);
    });
    fake::Press(dialog, IDC_MAIN_LOGIN);
    Pump(dialog, 20);
    EXPECT_EQ(IDC_LOGIN_USERNAME, focused);
    EXPECT_NEAR(main.x, at.x, 1);
    EXPECT_NEAR(main.y, at.y, 1);
}

// Typed letters search every node the tree lists, from the top, also under
// a collapsed project, and the same letter again goes on to the next.
TEST_F(KeyboardTest, TypingAPrefixFindsAnyListedNodeFromTheTop) {
    Expand(L"$/Web/Lib");
    HTREEITEM lib = Find(L"$/Web/Lib");
    ASSERT_NE(nullptr, lib);
    TreeView_Expand(Tree(), lib, TVE_COLLAPSE);
    Select(L"$/Web/mine.txt");
    const auto typeText = [&](const wchar_t* text) {
        SetFocus(Tree());
        for (const wchar_t* c = text; *c; ++c) PostMessageW(Tree(), WM_CHAR, *c, 1);
        Pump(dialog, 20);
    };
    typeText(L"de");   // below the selection and out of sight, under the collapsed Lib
    EXPECT_EQ(L"$/Web/Lib/deep.txt", SelectedPath());
    Sleep(TypeToFind::kPauseMs + 100);
    typeText(L"A");    // from the top again, case ignored: a.txt comes before alpha.txt
    EXPECT_EQ(L"$/Web/a.txt", SelectedPath());
    typeText(L"a");    // the same letter: the next node with it
    EXPECT_EQ(L"$/Web/alpha.txt", SelectedPath());
    Sleep(TypeToFind::kPauseMs + 100);
    typeText(L"zz");   // nothing matches: the selection stays
    EXPECT_EQ(L"$/Web/alpha.txt", SelectedPath());
}

TEST_F(KeyboardTest, CtrlEnterInTheCommentPressesOkAndEnterStartsALine) {
    Select(L"$/Web/a.txt");
    driver.ExpectDialog(L"Dialog", [&](HWND operation) {
        HWND comment = GetDlgItem(operation, IDC_OPERATION_COMMENT);
        SetFocus(comment);
        SendMessageW(comment, WM_CHAR, L'a', 1);
        SendMessageW(comment, WM_KEYDOWN, VK_RETURN, 1);   // Enter alone: a new line
        SendMessageW(comment, WM_CHAR, L'\r', 1);
        SendMessageW(comment, WM_CHAR, L'b', 1);
        EXPECT_TRUE(IsWindow(operation));
        SetControl(true);
        SendMessageW(comment, WM_KEYDOWN, VK_RETURN, 1);
        SendMessageW(comment, WM_CHAR, L'\n', 1);
        SetControl(false);
    });
    fake::Press(dialog, IDC_MAIN_CHECKOUT);
    Pump(dialog, 20);
    EXPECT_EQ(0u, driver.Remaining());
    const fake::Call* call = vss.Last(L"Checkout");
    ASSERT_NE(nullptr, call) << "Ctrl+Enter did not press OK";
    EXPECT_EQ(L"a\r\nb", call->Text(0));
}

TEST_F(KeyboardTest, TabGoesFromTheTreeToTheButtonsPastTheReadOnlyFields) {
    const int fields[] = {IDC_MAIN_USERNAME, IDC_MAIN_SSPATH, IDC_MAIN_LOCALPATH, IDC_MAIN_TYPE,
                          IDC_MAIN_CHECKOUT_STATUS, IDC_MAIN_VERSION, IDC_MAIN_ACTION, IDC_MAIN_USER,
                          IDC_MAIN_DATE, IDC_MAIN_LABEL, IDC_MAIN_COMMENT};
    std::vector<int> order;
    HWND control = Tree();
    for (int step = 0; step < 20; ++step) {
        control = GetNextDlgTabItem(dialog, control, FALSE);
        if (!control || control == Tree()) break;
        order.push_back(GetDlgCtrlID(control));
    }
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(IDC_MAIN_HISTORY, order.front());
    for (int field : fields)
        for (int id : order) EXPECT_NE(field, id) << "a read-only field is a tab stop";
}

} // namespace
