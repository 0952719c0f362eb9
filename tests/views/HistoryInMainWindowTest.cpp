// The details and the history inside the real main window: its own routing
// passes the owner-data list's text requests back to the history list.
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <gtest/gtest.h>
#include "tests/support/DialogDriver.h"
#include "tests/ui/MainWindow.h"
#include "ui/MainDialogIds.h"
#include "ui/VersionDetailsDialogIds.h"

namespace {

// Drives the complete main window over the fake database: a test fills vss with projects and
// files, opens the window on $/Web, presses the load button, clicks rows and reads the controls
// back. The fixture's helpers keep the order this needs: the current project is set before Open,
// and messages are pumped after a click or a selection, so the checks that follow see the finished
// result. The tests cover the way from a tree node to its history rows, and from a selected row to
// Get and the details dialog.
class HistoryInMainWindowTest : public MainWindowTest {
protected:
    void Press(int id) {
        SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
        Pump(dialog, 10);
    }
    void ClickRow(int row, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        RECT r = {};
        // LVM_GETITEMRECT takes the wanted kind of rectangle from the left member of the structure
        // that it then fills.
        r.left = LVIR_BOUNDS;
        if (!ListView_GetItemRect(History(), row, &r, LVIR_BOUNDS)) {
            ADD_FAILURE_AT(file, line) << "no row " << row;
            return;
        }
        const LPARAM at = MAKELPARAM(r.left + 10, (r.top + r.bottom) / 2);
        SendMessageW(History(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(History(), WM_LBUTTONUP, 0, at);
        Pump(dialog, 10);
    }
    // Opens the window on $/Web, Admin's current project, and selects the
    // project's first file; gives that file's node, or null.
    HTREEITEM OpenOnFirstFileOfWeb(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        vss.SetCurrentProject(L"Admin", L"$/Web");
        Open(Start::Succeeds);
        Show();
        HTREEITEM web = TreeView_GetSelection(Tree());
        if (!web) {
            ADD_FAILURE_AT(file, line) << "no project selected at start";
            return nullptr;
        }
        TreeView_Expand(Tree(), web, TVE_EXPAND);
        HTREEITEM first = TreeView_GetChild(Tree(), web);
        TreeView_SelectItem(Tree(), first);
        Pump(dialog, 10);
        // Null when the project has no child, so the callers assert on the node before they go on.
        return first;
    }
};

fake::Version MakeVersion(long number, const wchar_t* user, const wchar_t* action) {
    fake::Version v;
    v.number = number;
    v.user = user;
    v.action = action;
    // Whole days count from 30 December 1899 and the fraction is the time of day: 38051 is 5 March
    // 2004, and 50829 of 86400 seconds is 14:07:09, shown as 02:07:09 PM.
    v.date = 38051.0 + (14 * 3600 + 7 * 60 + 9) / 86400.0;
    return v;
}

TEST_F(HistoryInMainWindowTest, LoadHistoryShowsTheRowsAndGetFollowsThem) {
    vss.Project(L"$/Web").LocalSpec(L"C:\\Web");
    vss.File(L"$/Web/a.txt").VersionNumber(2)
        .AddVersion(MakeVersion(2, L"Bob", L"Checked in $/Web/a.txt"))
        .AddVersion(MakeVersion(1, L"Admin", L"Created"));
    vss.File(L"$/Web/b.txt");
    HTREEITEM a = OpenOnFirstFileOfWeb();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(ItemText(dialog, IDC_MAIN_SSPATH), L"$/Web/a.txt");
    EXPECT_EQ(ItemText(dialog, IDC_MAIN_LOCALPATH), L"C:\\Web");
    EXPECT_EQ(ItemText(dialog, IDC_MAIN_USER), L"Bob");
    // No row can be selected before the history is loaded, so Get starts disabled.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_GET)));

    Press(IDC_MAIN_LOADHISTORY);
    ASSERT_EQ(ListView_GetItemCount(History()), 2);
    EXPECT_EQ(Cell(0, 0), L"2");
    EXPECT_EQ(Cell(0, 1), L"Bob");
    EXPECT_EQ(Cell(0, 2), L"03/05/04 02:07:09 PM");
    EXPECT_EQ(Cell(0, 3), L"Checked in $/Web/a.txt");
    EXPECT_EQ(Cell(1, 3), L"Created");

    ClickRow(1);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_GET)));
    long version = 0;
    // Rows count from 0 with the newest first, so row 1 holds version 1 here and row 0 holds
    // version 2.
    ASSERT_TRUE(window->History().SelectedVersion(version));
    EXPECT_EQ(version, 1);

    // Another node: the history of a.txt goes, and Get with it.
    TreeView_SelectItem(Tree(), TreeView_GetNextSibling(Tree(), a));
    Pump(dialog, 10);
    EXPECT_EQ(ItemText(dialog, IDC_MAIN_SSPATH), L"$/Web/b.txt");
    EXPECT_EQ(ListView_GetItemCount(History()), 0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_GET)));
}

TEST_F(HistoryInMainWindowTest, VersionDetailsShowTheSelectedVersionsWholeCommentAndLabel) {
    fake::Version labeled = MakeVersion(3, L"Carol", L"Labeled");
    labeled.label = L"Release 1.2";
    // Two kinds of line end: the list turns each into one space, the details dialog shows both as
    // a carriage return and line feed.
    labeled.comment = L"the first line\r\nthe second line\nthe third";
    vss.Project(L"$/Web").LocalSpec(L"C:\\Web");
    vss.File(L"$/Web/a.txt").VersionNumber(3).AddVersion(labeled)
        .AddVersion(MakeVersion(2, L"Bob", L"Checked in $/Web/a.txt"));
    ASSERT_NE(OpenOnFirstFileOfWeb(), nullptr);
    Press(IDC_MAIN_LOADHISTORY);
    ASSERT_EQ(ListView_GetItemCount(History()), 2);
    EXPECT_EQ(Cell(0, 4), L"the first line the second line the third");

    // Without a selected row the command does nothing.
    {
        // This driver expects no dialog, so Verify and an empty Seen together show that none came
        // up.
        fake::DialogDriver none(3000);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDM_MAIN_VERSIONDETAILS, 0), 0);
        Pump(dialog, 10);
        EXPECT_TRUE(none.Verify());
        EXPECT_TRUE(none.Seen().empty());
    }

    ClickRow(0);
    std::wstring fields[6];
    HWND owner = nullptr;
    fake::DialogDriver driver;
    // The expectation is set before the command is sent, because the checks right after the send
    // read what this callback stored in owner and fields.
    driver.ExpectDialog(L"Version Details - $/Web/a.txt", [&](HWND details) {
        owner = GetWindow(details, GW_OWNER);
        const int ids[] = {IDC_VERSION_NUMBER, IDC_VERSION_USER,  IDC_VERSION_DATE,
                           IDC_VERSION_ACTION, IDC_VERSION_LABEL, IDC_VERSION_COMMENT};
        for (int i = 0; i < 6; ++i) fields[i] = ItemText(details, ids[i]);
        // Read-only, but selectable: the whole comment can be copied.
        HWND comment = GetDlgItem(details, IDC_VERSION_COMMENT);
        EXPECT_TRUE(GetWindowLongW(comment, GWL_STYLE) & ES_READONLY);
        SendMessageW(comment, EM_SETSEL, 0, -1);
        DWORD start = 0, end = 0;
        SendMessageW(comment, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        // The selection counts both characters of a line end: 14 + 2 + 15 + 2 + 9 = 42.
        EXPECT_EQ(end - start, fields[5].size());
        // Closes the dialog once everything has been copied out of it; its controls cannot be read
        // later.
        SendMessageW(GetDlgItem(details, IDCANCEL), BM_CLICK, 0, 0);
    });
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDM_MAIN_VERSIONDETAILS, 0), 0);
    EXPECT_TRUE(driver.Verify());
    EXPECT_EQ(owner, dialog);
    EXPECT_EQ(fields[0], L"3");
    EXPECT_EQ(fields[1], L"Carol");
    EXPECT_EQ(fields[2], L"03/05/04 02:07:09 PM");
    EXPECT_EQ(fields[3], L"Labeled");
    EXPECT_EQ(fields[4], L"Release 1.2");
    EXPECT_EQ(fields[5], L"the first line\r\nthe second line\r\nthe third");
}

} // namespace
