// Show Differences on the real main window against the real stand-in server,
// on a demo database made by vssdb.exe: the selected file's local copy
// against its latest version (command 32801 with no version selected), and
// against version 1 chosen from the history's context menu, which keeps its
// one selected row.
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "diffwindow/DifferencesWindow.h"
#include "toolkit/Com.h"
#include "tests/operations/DifferencesWindows.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/FakeVss.h"
#include "tests/support/LocalFiles.h"
#include "tests/support/MenuDriver.h"
#include "tests/ui/DemoMainWindow.h"
#include "operations/OperationDialogIds.h"
#include "operations/VersionPromptIds.h"
#include "ui/MainDialogIds.h"

namespace {

using fake::ItemText;

// Drives the compare commands with messages to the main window, then pumps until a new Differences
// window shows its outcome. SetUp leaves the tree on the Source project; each test first calls
// SelectMainCpp, which also fills `latest`, the base for the expected names and row lookups. The
// windows stay open as a test goes on, so OpenedWindow is told how many were there before the
// command. The two byte strings are written over the working file: one matches version 1, the
// other is a local edit.
const char kVersionOne[] = "int main()\r\n{\r\n    return 0;\r\n}\r\n";
const char kLocalEdit[] = "#include <windows.h>\r\n// Entry.\r\nint wmain()\r\n{\r\n    return 3;\r\n}\r\n";

class DifferencesEndToEndTest : public DemoMainWindowTest {
protected:
    void SetUp() override {
        // A fatal failure inside a helper only leaves that helper; the macro passes it on, so that
        // SetUp stops there too.
        ASSERT_NO_FATAL_FAILURE(MakeDemo(L"differences"));   // no DiffCommand: Korvane's own window
        ASSERT_NO_FATAL_FAILURE(StartWindow());
        ASSERT_STREQ(L"$/Korvane/Source", window->Tree().PathOf(TreeView_GetSelection(Tree())).c_str());
    }
    void TearDown() override {
        // The loop runs over a list collected beforehand, so destroying a window does not disturb
        // the enumeration that found it.
        for (HWND differences : DifferencesWindows()) DestroyWindow(differences);
        DemoMainWindowTest::TearDown();
    }

    // Selects $/Korvane/Source/main.cpp and gives its local path.
    std::wstring SelectMainCpp() {
        const HTREEITEM source = TreeView_GetSelection(Tree());
        TreeView_Expand(Tree(), source, TVE_EXPAND);
        HTREEITEM file = Child(source, L"$/Korvane/Source/main.cpp");
        EXPECT_NE(nullptr, file);
        TreeView_SelectItem(Tree(), file);
        fake::PumpFor(20);
        // The `item &&` in the checks below turns a missing item into a failed expectation instead
        // of a call through null. These checks do not stop the test, so the callers assert on the
        // path or on `latest` before they go on.
        tk::ComPtr<IVSSItem> item = window->Tree().SelectedItem();
        tk::BStr local;
        EXPECT_TRUE(item && item->get_LocalSpec(local.Put()) == S_OK);
        EXPECT_TRUE(item && item->get_VersionNumber(&latest) == S_OK);
        return local.ToString().c_str();
    }
    // The history's row of this version, or -1.
    int HistoryRowOf(long version) {
        // Rows are matched by the text of their first column, so the history must be loaded before
        // this is called.
        int found = -1;
        for (int row = 0; row < ListView_GetItemCount(History()); ++row)
            if (Cell(row, 0) == std::to_wstring(version)) found = row;
        return found;
    }
    // The window the command opened, its compare ended.
    HWND OpenedWindow(size_t before) {
        HWND opened = nullptr;
        EXPECT_TRUE(fake::PumpUntil(
            [&] {
                const std::vector<HWND> windows = DifferencesWindows();
                // The new window is known by the count: with `before` = 1, a single window means
                // the command's own has not come yet. At two the list, which is newest first, has
                // the new one in front.
                if (windows.size() <= before) return false;
                opened = windows.front();
                return ItemText(opened, IDC_DIFF_STATUS) != L"Comparing...";
            },
            30000))
            << "no Differences window showed its outcome";
        // Null if no window came in time. One that was still comparing when the wait ran out is
        // returned all the same, with the failure already recorded.
        return opened;
    }

    // Version number of main.cpp on the server as SelectMainCpp read it; 0 until then, or if the
    // read failed.
    long latest = 0;
};

TEST_F(DifferencesEndToEndTest, TheLocalCopyAgainstTheLatestVersionAndAgainstAVersionOfTheHistory) {
    const std::wstring local = SelectMainCpp();
    ASSERT_FALSE(local.empty());
    // The working folder's sub-folders are made by a Get; here by hand.
    for (size_t slash = local.find(L'\\', 3); slash != std::wstring::npos; slash = local.find(L'\\', slash + 1))
        CreateDirectoryW(local.substr(0, slash).c_str(), nullptr);
    // The folder calls above go unchecked, because they fail for a folder that already exists. One
    // that is really missing shows here, as the file cannot be written.
    ASSERT_TRUE(testing_support::WriteFileBytes(local, kLocalEdit));

    // No version selected: against the latest.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDM_MAIN_DIFFERENCES, 0), 0);
    // No Differences window was open before the command. The message returns before the outcome is
    // certain to be there, hence the wait inside.
    HWND first = OpenedWindow(0);
    ASSERT_NE(nullptr, first);
    wchar_t title[256] = {};
    GetWindowTextW(first, title, 256);
    EXPECT_STREQ(L"Differences - $/Korvane/Source/main.cpp", title);
    EXPECT_EQ(GetWindow(first, GW_OWNER), dialog);
    EXPECT_EQ(L"$/Korvane/Source/main.cpp, version " + std::to_wstring(latest), ItemText(first, IDC_DIFF_LEFTNAME));
    EXPECT_EQ(L"local copy", ItemText(first, IDC_DIFF_RIGHTNAME));
    EXPECT_EQ(L"Change 1 of 1", ItemText(first, IDC_DIFF_STATUS)) << "only \"return 2;\" differs";

    // Version 1 from the history's menu, against a local copy of its bytes.
    ASSERT_TRUE(testing_support::WriteFileBytes(local, kVersionOne));
    // The rows must be loaded before version 1 can be looked up among them.
    fake::Press(dialog, IDC_MAIN_LOADHISTORY);
    fake::PumpFor(20);
    const int oldest = HistoryRowOf(1);
    ASSERT_GE(oldest, 0);
    ListView_SetItemState(History(), oldest, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    fake::PumpFor(20);
    fake::MenuDriver menus;
    menus.Work(IDM_MAIN_DIFFERENCES, [&] {
        // A position of -1 is what Windows sends when a context menu is asked for from the
        // keyboard, so no mouse position is involved.
        SendMessageW(History(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(History()), -1);
    });
    EXPECT_TRUE(menus.Verify());
    // The first window is still open, so this waits for a second one.
    HWND second = OpenedWindow(1);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    EXPECT_EQ(L"$/Korvane/Source/main.cpp, version 1", ItemText(second, IDC_DIFF_LEFTNAME));
    EXPECT_EQ(L"The files are identical", ItemText(second, IDC_DIFF_STATUS));
    // The count alone would also pass if the selection had moved to another row; the next check
    // pins it to the row that was chosen.
    EXPECT_EQ(1u, ListView_GetSelectedCount(History()));
    EXPECT_EQ(oldest, ListView_GetNextItem(History(), -1, LVNI_SELECTED));
    // No dialog or message box was expected in this test, so whatever the driver has seen is a
    // failure.
    for (const fake::SeenWindow& seen : driver.Seen()) ADD_FAILURE() << "unexpected window " << fake::Utf8(seen.caption);
}

TEST_F(DifferencesEndToEndTest, AVersionAgainstTheOneBeforeItOrOneNamedAndTheCheckInDialogsDifferences) {
    const std::wstring local = SelectMainCpp();
    // The expectations below name version latest - 1, which exists only from 2 on: with 2, the
    // older side is version 1.
    ASSERT_GE(latest, 2) << "the demo's main.cpp has a history";
    fake::Press(dialog, IDC_MAIN_LOADHISTORY);
    fake::PumpFor(20);
    const int newest = HistoryRowOf(latest);
    ASSERT_GE(newest, 0);
    ListView_SetItemState(History(), newest, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    fake::PumpFor(20);
    const std::wstring spec = L"$/Korvane/Source/main.cpp, version ";

    // The one before it: older left, newer right.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDM_MAIN_DIFFPREVIOUS, 0), 0);
    HWND previous = OpenedWindow(0);
    ASSERT_NE(nullptr, previous);
    EXPECT_EQ(spec + std::to_wstring(latest - 1), ItemText(previous, IDC_DIFF_LEFTNAME));
    EXPECT_EQ(spec + std::to_wstring(latest), ItemText(previous, IDC_DIFF_RIGHTNAME));

    // A named one, through the prompt, which offers the one before.
    std::wstring offered;
    // Prepared before the command that raises the prompt. The offered number is read inside the
    // handler, because the prompt is gone once OK is pressed.
    driver.ExpectDialog(L"Show Differences", [&](HWND prompt) {
        offered = ItemText(prompt, IDC_VERSIONPROMPT_NUMBER);
        SetDlgItemTextW(prompt, IDC_VERSIONPROMPT_NUMBER, L"1");
        fake::Press(prompt, IDOK);
    });
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDM_MAIN_DIFFVERSION, 0), 0);
    HWND named = OpenedWindow(1);
    ASSERT_NE(nullptr, named);
    EXPECT_EQ(std::to_wstring(latest - 1), offered);
    EXPECT_EQ(spec + L"1", ItemText(named, IDC_DIFF_LEFTNAME));
    EXPECT_EQ(spec + std::to_wstring(latest), ItemText(named, IDC_DIFF_RIGHTNAME));
    // Cancel compares nothing.
    driver.ExpectDialog(L"Show Differences", [&](HWND prompt) { fake::Press(prompt, IDCANCEL); });
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDM_MAIN_DIFFVERSION, 0), 0);
    // Gives a window opened by mistake time to appear. The count must stay at two, the ones from
    // the two compares above.
    fake::PumpFor(50);
    EXPECT_EQ(2u, DifferencesWindows().size());

    // The check-in dialog: the local copy against the latest, before committing.
    for (HWND differences : DifferencesWindows()) DestroyWindow(differences);
    driver.ExpectDialog(L"Dialog", [&](HWND operation) {
        EXPECT_EQ(nullptr, GetDlgItem(operation, IDC_OPERATION_DIFFERENCES)) << "a check-out offers none";
        fake::Press(operation, IDOK);
    });
    fake::Press(dialog, IDC_MAIN_CHECKOUT);
    fake::PumpFor(20);
    // Written after the check-out, since that puts its own working copy at this path and would
    // overwrite an earlier edit.
    ASSERT_TRUE(testing_support::WriteFileBytes(local, kLocalEdit));
    // Filled inside the handler and checked after the dialog has closed, so they have to live out
    // here.
    HWND shownBy = nullptr, owner = nullptr;
    std::wstring rightName;
    driver.ExpectDialog(L"Dialog", [&](HWND operation) {
        HWND button = GetDlgItem(operation, IDC_OPERATION_DIFFERENCES);
        if (!button) {
            ADD_FAILURE() << "no Differences... button";
        } else {
            SendMessageW(button, BM_CLICK, 0, 0);
            // The wait runs inside the handler, while the check-in dialog is still open. Its
            // result is not looked at: if no window comes, shownBy stays null and the check after
            // the dialog fails.
            fake::PumpUntil([&] { return !DifferencesWindows().empty(); }, 30000);
            if (!DifferencesWindows().empty()) {
                shownBy = DifferencesWindows().front();
                owner = GetWindow(shownBy, GW_OWNER);
                rightName = ItemText(shownBy, IDC_DIFF_RIGHTNAME);
            }
        }
        EXPECT_EQ(owner, operation);
        // Cancel, so nothing is checked in; closing the dialog is also what the last check of this
        // test depends on.
        fake::Press(operation, IDCANCEL);
    });
    fake::Press(dialog, IDC_MAIN_CHECKIN);
    fake::PumpFor(50);
    EXPECT_NE(nullptr, shownBy);
    EXPECT_EQ(L"local copy", rightName);
    // Windows destroys an owned window together with its owner, and the owner was the check-in
    // dialog.
    EXPECT_FALSE(IsWindow(shownBy)) << "it closes with its dialog";
}

} // namespace
