// The Checked Out and Files windows on the real main window against the test
// double: opened by the main window's commands, their rows, sorting by each
// column, "Only mine", a project that lists itself, and the commands on
// several selected rows with one dialog, one comment and a report of the
// refusals; those commands run file by file under a progress window, stop
// at Cancel or a close, and keep every other command from starting. A check
// out over a changed writable copy asks what to do with it.
#include <windows.h>
#include <commctrl.h>
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include <gtest/gtest.h>
#include "lists/FileListWindow.h"
#include "operations/BatchReportDialogIds.h"
#include "tests/lists/FileListDriving.h"
#include "tests/operations/LocalCopyDriving.h"
#include "tests/operations/OperationDriving.h"
#include "tests/ui/MainWindow.h"
#include "toolkit/ProgressWindow.h"
#include "ui/MainDialogIds.h"

namespace {

using listtest::CellOf;
using listtest::ColumnOf;
using listtest::RowCount;
using optest::Answer;
using optest::Shown;

// Tests the two list windows from the outside, by menu commands, clicks and button presses, and
// judges them by the cells shown and the calls the test double recorded. A test first shapes the
// server's content in `vss`, then calls Start(), opens a list with OpenList, selects rows and
// queues the dialogs it expects in `driver` before pressing the button that raises them. Queueing
// later would be too late, as the dialogs come up during the press. LongBatchTest adds a hook that
// runs inside the server call itself, to see the windows in the middle of a command.
fake::Version Dated(long number, DATE date) {
    fake::Version v;
    v.number = number;
    v.date = date;
    v.action = L"Checked in";
    return v;
}

// Checked Out columns.
constexpr int kFile = 0, kBy = 1, kDate = 2, kFolder = 3, kComment = 4, kVersion = 5;

// Holds the server content and the helpers that the tests share. A test may still change the
// content after SetUp, and does so before Start() when the first listing must show the change.
class FileListWindowTest : public MainWindowTest {
protected:
    // $/Web: a.txt out to Admin (the user), b.txt to Bob and Admin, c.txt
    // not out, Lib/d.txt out to Carol; $/Docs/e.txt out to Admin.
    void SetUp() override {
        vss.Project(L"$/").LocalSpec(L"C:\\work");
        vss.Project(L"$/Web").LocalSpec(L"C:\\work\\Web");
        vss.File(L"$/Web/a.txt").LocalSpec(L"C:\\work\\Web\\a.txt").VersionNumber(3).CheckedOut(VSSFILE_CHECKEDOUT_ME, L"Admin");
        vss.At(L"$/Web/a.txt").checkoutComment = L"Title\r\nand footer";
        // With the second user added below, b.txt stands for a file with two check-outs: two rows
        // in Checked Out, but one row in Files that names both users.
        vss.File(L"$/Web/b.txt").LocalSpec(L"C:\\work\\Web\\b.txt").VersionNumber(12).CheckedOut(VSSFILE_CHECKEDOUT, L"Bob");
        vss.At(L"$/Web/b.txt").checkoutUsers.push_back(L"Admin");
        vss.At(L"$/Web/b.txt").checkoutComment = L"Colours";
        vss.File(L"$/Web/c.txt").LocalSpec(L"C:\\work\\Web\\c.txt").VersionNumber(2);
        vss.Project(L"$/Web/Lib").LocalSpec(L"C:\\work\\Web\\Lib");
        vss.File(L"$/Web/Lib/d.txt").LocalSpec(L"C:\\work\\Web\\Lib\\d.txt").VersionNumber(1).CheckedOut(VSSFILE_CHECKEDOUT, L"carol");
        vss.At(L"$/Web/Lib/d.txt").checkoutComment = L"Also the B side";
        vss.Project(L"$/Docs").LocalSpec(L"C:\\work\\Docs");
        // Lies outside $/Web, so it must stay out of that project's listing and appear only when
        // $/Docs is selected.
        vss.File(L"$/Docs/e.txt").LocalSpec(L"C:\\work\\Docs\\e.txt").CheckedOut(VSSFILE_CHECKEDOUT_ME, L"Admin");
        // The main window starts on this project, which is why a test can open a list right after
        // Start() and get $/Web without selecting it.
        vss.SetCurrentProject(L"Admin", L"$/Web");
    }
    void Start() {
        // Before `::` only types and namespaces are looked up, so `Start` in the argument is the
        // type of that name and not this method.
        Open(Start::Succeeds);
        Show();
    }
    // The command as the menu sends it; gives the list window, ignored by the driver.
    HWND OpenList(UINT command) {
        // Sent, not posted: the command has run by the time this returns, so the list's pointer
        // can be read at once.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(command, 0), 0);
        // Ignored before anything is pumped: the driver closes windows it does not expect.
        FileListWindow* list = command == IDM_MAIN_CHECKEDOUT ? window->CheckedOutList() : window->FilesList();
        // Null means the command left no list window; callers assert on it before they use the
        // handle.
        if (!list || !list->Handle()) return nullptr;
        driver.Ignore(list->Handle());
        Pump(dialog, 20);
        return list->Handle();
    }
    // Dialogs the button raises must be queued before this is called. They are answered while the
    // press and the pump run, so a count of zero remaining shows that each one came.
    void PressIn(HWND list, int id) {
        fake::Press(list, id);
        Pump(dialog, 20);
        EXPECT_EQ(0u, driver.Remaining()) << "an expected dialog did not come";
    }
    // Expects the report and gives its summary and text.
    void ExpectReport(const wchar_t* caption, std::wstring& summary, std::wstring& text) {
        // The strings are captured by reference and filled only when the report opens, so they
        // must outlive the press that raises it. Cancel then closes the report, which lets the
        // command end.
        driver.ExpectDialog(caption, [&summary, &text](HWND report) {
            summary = fake::ItemText(report, IDC_BATCHREPORT_SUMMARY);
            text = fake::ItemText(report, IDC_BATCHREPORT_TEXT);
            fake::Press(report, IDCANCEL);
        });
    }
    // For rows that tie in the sort, whose order among themselves the tests leave open. It works
    // on a copy, so the caller's texts keep their order.
    static std::vector<std::wstring> Sorted(std::vector<std::wstring> texts) {
        std::sort(texts.begin(), texts.end());
        return texts;
    }
};

TEST_F(FileListWindowTest, CheckedOutListsEveryCheckOutUnderTheProjectInAWindowOfItsOwn) {
    // U+202E turns the direction of the text after it, so this name would display as "rtab.txt".
    // The list must spell the character out as <U+202E> instead; the row is checked further down,
    // once $/Docs is shown.
    vss.File(L"$/Docs/r\u202Etxt.bat").CheckedOut(VSSFILE_CHECKEDOUT_ME, L"Admin");
    Start();
    HWND list = OpenList(IDM_MAIN_CHECKEDOUT);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(L"Checked Out - $/Web", fake::WindowText(list));
    EXPECT_EQ(dialog, GetWindow(list, GW_OWNER)) << "owned by the main window";
    EXPECT_EQ(GetDesktopWindow(), GetAncestor(list, GA_PARENT)) << "a top-level window, not a child";
    EXPECT_TRUE(IsWindowVisible(list));
    EXPECT_TRUE(GetWindowLongW(list, GWL_STYLE) & WS_THICKFRAME) << "resizable";
    HWND view = listtest::ListOf(list);
    wchar_t className[64] = L"";
    GetClassNameW(view, className, 64);
    EXPECT_STREQ(L"SysListView32", className);
    // The mask leaves only the bits for the view mode; the other style bits of the list are not
    // this test's concern.
    EXPECT_EQ(static_cast<LONG>(LVS_REPORT), GetWindowLongW(view, GWL_STYLE) & LVS_TYPEMASK);

    EXPECT_EQ((std::vector<std::wstring>{L"File", L"Checked Out By", L"Date", L"Folder", L"Comment", L"Version"}),
              listtest::Headings(list));
    // One row per check-out, sorted by file; $/Docs is not under $/Web.
    ASSERT_EQ(4, RowCount(list));
    // One row stands for one user's check-out and not for one file, so b.txt comes twice. d.txt
    // shows that the listing goes down into the subproject Lib.
    EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"b.txt", L"b.txt", L"d.txt"}), ColumnOf(list, kFile));
    EXPECT_EQ(L"Admin", CellOf(list, 0, kBy));
    EXPECT_EQ(L"03/05/04 02:07:09 PM", CellOf(list, 0, kDate));
    EXPECT_EQ(L"$/Web", CellOf(list, 0, kFolder));
    // The stored comment is "Title", a line break and "and footer"; the break has to become a
    // single space for the cell to read so.
    EXPECT_EQ(L"Title and footer", CellOf(list, 0, kComment)) << "the comment on one line";
    EXPECT_EQ(L"3", CellOf(list, 0, kVersion));
    // Both rows are b.txt and tie in the sort by file, so the two users are compared as a sorted
    // pair and either order passes.
    EXPECT_EQ((Sorted({L"Admin", L"Bob"})), Sorted({CellOf(list, 1, kBy), CellOf(list, 2, kBy)}));
    EXPECT_EQ(L"$/Web/Lib", CellOf(list, 3, kFolder));
    EXPECT_EQ(L"carol", CellOf(list, 3, kBy));

    // Nothing selected: nothing to run.
    for (int id : {IDC_FILELIST_CHECKIN, IDC_FILELIST_UNDOCHECKOUT, IDC_FILELIST_GETLATEST, IDC_FILELIST_DIFFERENCES})
        EXPECT_FALSE(listtest::Enabled(list, id)) << id;
    listtest::SelectRows(list, {L"a.txt"});
    EXPECT_TRUE(listtest::Enabled(list, IDC_FILELIST_CHECKIN));
    EXPECT_TRUE(listtest::Enabled(list, IDC_FILELIST_GETLATEST));
    // Show Differences takes the row's file: here it has no local copy, and says so.
    ASSERT_TRUE(listtest::Enabled(list, IDC_FILELIST_DIFFERENCES));
    driver.ExpectBox(L"Korvane", L"$/Web/a.txt has no local copy to compare with.");
    PressIn(list, IDC_FILELIST_DIFFERENCES);
    // Two rows turn off only Show Differences, which works on one file; Check In takes several and
    // stays on.
    listtest::SelectRows(list, {L"a.txt", L"d.txt"});
    EXPECT_FALSE(listtest::Enabled(list, IDC_FILELIST_DIFFERENCES)) << "one row at a time";
    EXPECT_TRUE(listtest::Enabled(list, IDC_FILELIST_CHECKIN));

    // The command again on another project shows that project in the same window.
    Select(L"$/Docs");
    // The same handle coming back shows that the window was reused; its title and rows must then
    // both have moved to the new project.
    EXPECT_EQ(list, OpenList(IDM_MAIN_CHECKEDOUT));
    EXPECT_EQ(L"Checked Out - $/Docs", fake::WindowText(list));
    EXPECT_EQ((std::vector<std::wstring>{L"e.txt", L"r<U+202E>txt.bat"}), ColumnOf(list, kFile))
        << "a hidden character is written out";

    // On a file the command opens nothing new.
    Select(L"$/Web/a.txt");
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDM_MAIN_CHECKEDOUT, 0), 0);
    Pump(dialog, 20);
    // The title still naming $/Docs shows that the command, given on a file, left the open
    // window's project as it was.
    EXPECT_EQ(L"Checked Out - $/Docs", fake::WindowText(list));

    // Closed, it can be opened again.
    fake::Press(list, IDCANCEL);
    // Closing destroys the window and does not just hide it, so the next command has to build a
    // new one and fill it again.
    EXPECT_FALSE(IsWindow(list));
    Select(L"$/Web");
    HWND again = OpenList(IDM_MAIN_CHECKEDOUT);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(4, RowCount(again));
}

TEST_F(FileListWindowTest, OnlyMineKeepsTheUsersOwnCheckOutsIgnoringLetterCase) {
    // The user is logged in as Admin, so a comparison by exact letters would drop this row.
    vss.At(L"$/Web/a.txt").checkoutUsers = {L"ADMIN"};
    Start();
    HWND list = OpenList(IDM_MAIN_CHECKEDOUT);
    ASSERT_NE(nullptr, list);
    listtest::ClickCheckBox(list, IDC_FILELIST_ONLYMINE);
    EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(list, IDC_FILELIST_ONLYMINE));
    // The filter goes by row and not by file: b.txt keeps the row of Admin and loses the one of
    // Bob, and carol's d.txt goes. Of four rows two are left.
    EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"b.txt"}), ColumnOf(list, kFile));
    EXPECT_EQ((std::vector<std::wstring>{L"ADMIN", L"Admin"}), ColumnOf(list, kBy));
    // The second click clears the box, and all four rows return in the same window.
    listtest::ClickCheckBox(list, IDC_FILELIST_ONLYMINE);
    EXPECT_EQ(4, RowCount(list));
}

TEST_F(FileListWindowTest, AHeadingClickSortsByItsColumnAndASecondReversesKeepingTheSelection) {
    // These comments make the order by comment differ from the order by file: d.txt ("Also the B
    // side"), a.txt ("Apple"), then b.txt twice ("zebra"). A click that sorted nothing would
    // therefore be noticed.
    vss.At(L"$/Web/b.txt").checkoutComment = L"zebra";
    vss.At(L"$/Web/a.txt").checkoutComment = L"Apple";
    Start();
    HWND list = OpenList(IDM_MAIN_CHECKEDOUT);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(1, listtest::SortMark(list, kFile)) << "sorted by file at first";
    // Wide enough for every heading; the list takes the room.
    RECT before = {0, 0, 0, 0};
    GetClientRect(listtest::ListOf(list), &before);
    // ClickHeading sends the click to the middle of a heading, so the headings should all be in
    // view. The flags make the call ignore the zero position and the null window order; only the
    // size changes.
    SetWindowPos(list, nullptr, 0, 0, 1100, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump(dialog, 10);
    RECT after = {0, 0, 0, 0};
    GetClientRect(listtest::ListOf(list), &after);
    ASSERT_GT(after.right, before.right + 300) << "the list grows with its window";

    // The order of the cases matters. The list starts sorted by file, so a first click on that
    // column would reverse it; kFile comes last, when another column holds the sort and the first
    // click gives ascending order again.
    const struct {
        int column;
        std::vector<std::wstring> ascending;   // that column's texts
    } kCases[] = {
        {kBy, {L"Admin", L"Bob", L"carol"}},   // letter case ignored
        {kFolder, {L"$/Web", L"$/Web", L"$/Web", L"$/Web/Lib"}},
        {kComment, {L"Also the B side", L"Apple", L"zebra", L"zebra"}},
        {kFile, {L"a.txt", L"b.txt", L"b.txt", L"d.txt"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.column);
        listtest::ClickHeading(list, c.column);
        std::vector<std::wstring> shown = ColumnOf(list, c.column);
        // The four rows read Admin, Admin, Bob, carol; taking 0, 2 and 3 leaves one of each, to
        // match the three names in the table.
        if (c.column == kBy) shown = {shown[0], shown[2], shown[3]};   // Admin twice
        EXPECT_EQ(c.ascending, shown);
        EXPECT_EQ(1, listtest::SortMark(list, c.column));
        listtest::ClickHeading(list, c.column);
        std::vector<std::wstring> reversed = c.ascending;
        std::reverse(reversed.begin(), reversed.end());
        shown = ColumnOf(list, c.column);
        // Reversed, the rows read carol, Bob, Admin, Admin, so the doubled name is now at the end
        // and rows 0, 1 and 3 are taken.
        if (c.column == kBy) shown = {shown[0], shown[1], shown[3]};
        EXPECT_EQ(reversed, shown);
        EXPECT_EQ(-1, listtest::SortMark(list, c.column));
        // After the last case this leaves the list ascending by file, which the single click below
        // relies on to turn it descending.
        listtest::ClickHeading(list, c.column);   // back to ascending for the next case
    }

    // The selected row stays selected wherever the sort puts it.
    listtest::SelectRows(list, {L"d.txt"});
    // d.txt moves from row 3 to row 0. The selection has to follow the file; if it stayed with the
    // row number, a.txt would be the selected name.
    listtest::ClickHeading(list, kFile);   // descending: d.txt first
    EXPECT_EQ(L"d.txt", CellOf(list, 0, kFile));
    EXPECT_EQ((std::vector<std::wstring>{L"d.txt"}), listtest::SelectedNames(list));
}

TEST_F(FileListWindowTest, AnEmptyProjectAndAProjectThatListsItselfEnd) {
    vss.Project(L"$/Empty");
    fake::Node& web = vss.At(L"$/Web");
    // Children are held as pointers, so a project can be its own child. A walk that did not
    // remember the projects it had been to would never end, or would list the same files over and
    // over.
    web.children.push_back(&web);            // the listing leads back to the project itself
    fake::Node& lib = vss.At(L"$/Web/Lib");
    lib.children.push_back(&web);            // and from below
    Start();
    HWND list = OpenList(IDM_MAIN_CHECKEDOUT);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"b.txt", L"b.txt", L"d.txt"}), ColumnOf(list, kFile))
        << "each project listed once";

    Select(L"$/Empty");
    // The returned handle is not needed: the window opened above is reused, so `list` still stands
    // for it.
    OpenList(IDM_MAIN_CHECKEDOUT);
    EXPECT_EQ(L"Checked Out - $/Empty", fake::WindowText(list));
    EXPECT_EQ(0, RowCount(list));
    HWND files = OpenList(IDM_MAIN_FILES);
    ASSERT_NE(nullptr, files);
    EXPECT_EQ(L"Files - $/Empty", fake::WindowText(files));
    EXPECT_EQ(0, RowCount(files));
    // Without rows nothing can be selected, so the button must be off from the start.
    EXPECT_FALSE(listtest::Enabled(files, IDC_FILELIST_CHECKOUT));
}

TEST_F(FileListWindowTest, CheckInOfSeveralRowsTakesOneCommentAndReportsTheRefusalWithTheServersReason) {
    Start();
    HWND list = OpenList(IDM_MAIN_CHECKEDOUT);
    ASSERT_NE(nullptr, list);
    // The list was opened on $/Web and stays there; only the main window moves to the file, so
    // that its own refresh after the command can be seen.
    Select(L"$/Web/a.txt");   // the main window shows the file the command changes
    ASSERT_EQ(L"VSSFILE_CHECKEDOUT_ME", ItemText(dialog, IDC_MAIN_CHECKOUT_STATUS));
    // One file of the user's and one of carol's, so the same run gives one success and one
    // refusal.
    listtest::SelectRows(list, {L"a.txt", L"d.txt"});
    ASSERT_EQ(2u, listtest::SelectedNames(list).size());
    // Opening and filling the windows has called the server too; clearing here leaves only what
    // the command itself does.
    vss.ClearCalls();

    Shown shown;
    Answer answer;
    answer.comment = L"Release 2";
    optest::ExpectOperation(driver, shown, answer);
    std::wstring summary, text;
    ExpectReport(L"Check In - Report", summary, text);
    PressIn(list, IDC_FILELIST_CHECKIN);

    EXPECT_EQ(L"Checkin Item:", shown.prompt);
    EXPECT_EQ(L"a.txt, d.txt (2 files)", shown.item);
    const std::vector<fake::Call> calls = vss.CallsOf(L"Checkin");
    ASSERT_EQ(2u, calls.size()) << vss.DumpUtf8();
    EXPECT_EQ(L"$/Web/a.txt", calls[0].target);
    EXPECT_EQ(L"$/Web/Lib/d.txt", calls[1].target);
    // Both calls must carry the one comment typed in the dialog as argument 0, and flags of 0 as
    // argument 2, since no box was ticked. Argument 1 is the local path, which differs by file.
    for (const fake::Call& call : calls) {
        EXPECT_EQ(L"Release 2", call.Text(0));
        EXPECT_EQ(0, call.Int(2));
    }
    EXPECT_EQ(L"C:\\work\\Web\\Lib\\d.txt", calls[1].Text(1)) << "each file's own local path";

    EXPECT_EQ(L"Check In: 1 of 2 files done, 1 refused.", summary);
    EXPECT_NE(std::wstring::npos, text.find(L"Refused:\r\n    d.txt ($/Web/Lib): $/Web/Lib/d.txt is not checked out by you"))
        << fake::Utf8(text);
    EXPECT_NE(std::wstring::npos, text.find(L"Done:\r\n    a.txt ($/Web)")) << fake::Utf8(text);

    // The list and the main window show the new state.
    EXPECT_EQ((std::vector<std::wstring>{L"b.txt", L"b.txt", L"d.txt"}), ColumnOf(list, kFile));
    // The test did not select the file again, so the new status shows that the command refreshed
    // the main window as well as the list.
    EXPECT_EQ(L"VSSFILE_NOTCHECKEDOUT", ItemText(dialog, IDC_MAIN_CHECKOUT_STATUS));
    // The tree's picture for the selected node must follow the new state too, not just the text
    // fields.
    EXPECT_EQ(std::make_pair(2, 2), Pictures(TreeView_GetSelection(Tree())));
}

TEST_F(FileListWindowTest, CancellingTheDialogRunsNothingAndAFailureWithoutDescriptionIsReportedAsFailed) {
    // Not limited to one call, so a.txt fails whenever the undo reaches it. With no description
    // from the server, the report has to fall back on its general text.
    vss.Fail(L"UndoCheckout").On(L"$/Web/a.txt");   // E_FAIL, no error object
    // The one file of the three whose undo succeeds, so that the report has both a Refused and a
    // Done part.
    vss.File(L"$/Web/g.txt").CheckedOut(VSSFILE_CHECKEDOUT_ME, L"Admin");
    Start();
    HWND list = OpenList(IDM_MAIN_CHECKEDOUT);
    ASSERT_NE(nullptr, list);
    // SelectRows matches by name, so four rows are selected here, and both the dialog and the
    // calls must bring them down to three files.
    listtest::SelectRows(list, {L"a.txt", L"b.txt", L"g.txt"});   // b.txt has two rows: run once
    vss.ClearCalls();

    Shown cancelled;
    Answer cancel;
    cancel.button = IDCANCEL;
    optest::ExpectOperation(driver, cancelled, cancel);
    PressIn(list, IDC_FILELIST_UNDOCHECKOUT);
    // The dialog names the files before anything runs, so Cancel has to leave the server without a
    // single undo call.
    EXPECT_EQ(0u, vss.Count(L"UndoCheckout"));
    EXPECT_EQ(L"a.txt, b.txt, g.txt (3 files)", cancelled.item);

    Shown shown;
    optest::ExpectOperation(driver, shown, Answer{});
    std::wstring summary, text;
    ExpectReport(L"Undo Check Out - Report", summary, text);
    // Pressed again without selecting: the rows must have stayed selected through the cancelled
    // dialog, or there would be no three files to undo.
    PressIn(list, IDC_FILELIST_UNDOCHECKOUT);
    EXPECT_TRUE(shown.commentReadOnly);
    EXPECT_EQ(3u, vss.Count(L"UndoCheckout")) << vss.DumpUtf8();
    // a.txt fails, b.txt is refused although Admin is one of its two users, and g.txt is undone: 1
    // done and 2 refused. A failure does not stop the files after it.
    EXPECT_EQ(L"Undo Check Out: 1 of 3 files done, 2 refused.", summary);
    EXPECT_NE(std::wstring::npos, text.find(L"a.txt ($/Web): The operation failed.")) << fake::Utf8(text);
    EXPECT_NE(std::wstring::npos, text.find(L"b.txt ($/Web): $/Web/b.txt is not checked out by you")) << fake::Utf8(text);
    EXPECT_NE(std::wstring::npos, text.find(L"Done:\r\n    g.txt ($/Web)")) << fake::Utf8(text);
    // Only g.txt has left the list; the refused files keep their rows, b.txt both of its two.
    EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"b.txt", L"b.txt", L"d.txt"}), ColumnOf(list, kFile));
}

// Files columns.
constexpr int kName = 0, kStatus = 2, kFileVersion = 1, kFileBy = 3, kFileDate = 4;

TEST_F(FileListWindowTest, FilesListsTheProjectsOwnFilesSortableByVersionAndDateAsValues) {
    // A DATE counts days from 30 December 1899, with the time of day as the fraction. 40000.5 is
    // therefore noon on 6 July 2009, the text expected in the Date column below.
    vss.At(L"$/Web/c.txt").AddVersion(Dated(2, 40000.5));
    // 39000.25 is 6 in the morning of 10 October 2006, between the check-outs of 2004 and c.txt's
    // date of 2009, so the sort by date has one right place for this file.
    vss.File(L"$/Web/f.txt").VersionNumber(9).AddVersion(Dated(9, 39000.25));
    Start();
    HWND files = OpenList(IDM_MAIN_FILES);
    ASSERT_NE(nullptr, files);
    EXPECT_EQ(L"Files - $/Web", fake::WindowText(files));
    EXPECT_EQ(dialog, GetWindow(files, GW_OWNER));
    EXPECT_EQ((std::vector<std::wstring>{L"Name", L"Version", L"Status", L"Checked Out By", L"Date"}),
              listtest::Headings(files));
    EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"b.txt", L"c.txt", L"f.txt"}), ColumnOf(files, kName))
        << "files only; Lib is a project";
    EXPECT_EQ((std::vector<std::wstring>{L"Checked out to me", L"Checked out", L"", L""}), ColumnOf(files, kStatus));
    // Files has one row for each file, so the two users of b.txt share a cell, joined by a comma.
    EXPECT_EQ((std::vector<std::wstring>{L"Admin", L"Bob, Admin", L"", L""}), ColumnOf(files, kFileBy));
    EXPECT_EQ(L"03/05/04 02:07:09 PM", CellOf(files, 0, kFileDate)) << "the check-out's date";
    EXPECT_EQ(L"07/06/09 12:00:00 PM", CellOf(files, 2, kFileDate)) << "the latest version's date";

    // Versions 2, 3, 9, 12: by value, not as text.
    listtest::ClickHeading(files, kFileVersion);
    // Sorted as text, "12" would come before "2" and put b.txt first; by value it comes last.
    EXPECT_EQ((std::vector<std::wstring>{L"c.txt", L"a.txt", L"f.txt", L"b.txt"}), ColumnOf(files, kName));
    listtest::ClickHeading(files, kFileVersion);
    EXPECT_EQ((std::vector<std::wstring>{L"b.txt", L"f.txt", L"a.txt", L"c.txt"}), ColumnOf(files, kName));
    // Dates: the two check-outs of 2004, then 2006, then 2009.
    listtest::ClickHeading(files, kFileDate);
    std::vector<std::wstring> names = ColumnOf(files, kName);
    ASSERT_EQ(4u, names.size());
    // a.txt and b.txt show the same date and tie, so only the pair is checked and not which of
    // them is first.
    EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"b.txt"}), Sorted({names[0], names[1]}));
    EXPECT_EQ(L"f.txt", names[2]);
    EXPECT_EQ(L"c.txt", names[3]);
    listtest::ClickHeading(files, kFileDate);
    names = ColumnOf(files, kName);
    // Descending, the two files with dates of their own come first; the tied pair below them is
    // again left unchecked.
    EXPECT_EQ(L"c.txt", names[0]);
    EXPECT_EQ(L"f.txt", names[1]);
    EXPECT_EQ(-1, listtest::SortMark(files, kFileDate));
    // Only the column that holds the sort shows a mark, so the one on Version must be gone once
    // Date is clicked.
    EXPECT_EQ(0, listtest::SortMark(files, kFileVersion));
}

TEST_F(FileListWindowTest, FilesChecksOutLabelsAndGetsEverySelectedFileThroughOneDialog) {
    Start();
    HWND files = OpenList(IDM_MAIN_FILES);
    ASSERT_NE(nullptr, files);

    // Check out: b.txt is Bob's, so the server refuses it.
    listtest::SelectRows(files, {L"b.txt", L"c.txt"});
    vss.ClearCalls();
    Shown checkOut;
    Answer checkOutAnswer;
    checkOutAnswer.comment = L"One comment";
    optest::ExpectOperation(driver, checkOut, checkOutAnswer);
    std::wstring summary, text;
    ExpectReport(L"Check Out - Report", summary, text);
    PressIn(files, IDC_FILELIST_CHECKOUT);
    EXPECT_EQ(L"b.txt, c.txt (2 files)", checkOut.item);
    ASSERT_EQ(2u, vss.Count(L"Checkout"));
    EXPECT_EQ(L"One comment", vss.Last(L"Checkout", L"$/Web/c.txt")->Text(0));
    EXPECT_NE(std::wstring::npos, text.find(L"b.txt ($/Web): $/Web/b.txt is checked out by Bob")) << fake::Utf8(text);
    // c.txt is the third row of a.txt, b.txt and c.txt, and its status was empty before the
    // command.
    EXPECT_EQ(L"Checked out to me", CellOf(files, 2, kStatus)) << "the list is read again";

    // Label: the names in the prompt, the label typed once; all succeed, so no report.
    listtest::SelectRows(files, {L"a.txt", L"c.txt"});
    Shown label;
    Answer labelAnswer;
    // For a label the item field is where the label is typed. The file names therefore move into
    // the prompt, and the field must not be read-only, unlike in the Get Latest dialog below.
    labelAnswer.item = L"Beta 1";
    labelAnswer.comment = L"For the testers";
    optest::ExpectOperation(driver, label, labelAnswer);
    // No report is queued here: a batch in which each file succeeds ends without one.
    PressIn(files, IDC_FILELIST_LABEL);
    EXPECT_EQ(L"Label for a.txt, c.txt (2 files):", label.prompt);
    EXPECT_FALSE(label.itemReadOnly);
    const std::vector<fake::Call> labels = vss.CallsOf(L"Label");
    ASSERT_EQ(2u, labels.size());
    for (const fake::Call& call : labels) {
        EXPECT_EQ(L"Beta 1", call.Text(0));
        EXPECT_EQ(L"For the testers", call.Text(1));
    }

    // Get Latest: each file into its own working path; the field names them, read-only.
    listtest::SelectRows(files, {L"a.txt", L"b.txt", L"c.txt"});
    Shown get;
    Answer getAnswer;
    getAnswer.tick = {L"VSSFLAG_REPREPLACE"};
    optest::ExpectOperation(driver, get, getAnswer);
    PressIn(files, IDC_FILELIST_GETLATEST);
    EXPECT_EQ(L"a.txt, b.txt, c.txt (3 files)", get.item);
    EXPECT_TRUE(get.itemReadOnly);
    const std::vector<fake::Call> gets = vss.CallsOf(L"Get");
    ASSERT_EQ(3u, gets.size());
    // The calls come in the order of the rows, so index 0 is a.txt and index 2 is c.txt, each with
    // the local path set for that file.
    EXPECT_EQ(L"C:\\work\\Web\\a.txt", gets[0].Text(0));
    EXPECT_EQ(L"C:\\work\\Web\\c.txt", gets[2].Text(0));
    // Bit 9 is 0x200, the value of the VSSFLAG_REPREPLACE box ticked in the dialog; the choice
    // made once goes with the calls.
    EXPECT_EQ(1L << 9, gets[0].Int(1));
    for (const fake::SeenWindow& seen : driver.Seen()) EXPECT_FALSE(seen.messageBox) << fake::Utf8(seen.text);
}

// Check Out of several rows over writable copies that differ (the server's
// 0x8004D60C): each such file asks, over the progress window with the
// windows' controls off, and is called again with the flag chosen; a ticked
// box keeps the answer for the next such file (the last file offers none),
// a flag ticked in the dialog asks nothing, and Cancel stops there with the
// file and the rest not run.
TEST_F(FileListWindowTest, CheckOutOfSeveralRowsAsksAboutEachChangedCopyUntilTheBoxIsTicked) {
    vss.File(L"$/Web/f.txt").LocalSpec(L"C:\\work\\Web\\f.txt");
    vss.File(L"$/Web/h.txt").LocalSpec(L"C:\\work\\Web\\h.txt");
    Start();
    HWND files = OpenList(IDM_MAIN_FILES);
    ASSERT_NE(nullptr, files);
    // The constant does not fit a signed 32-bit value, so it needs the cast to become the negative
    // HRESULT that the server would return.
    constexpr HRESULT kRefused = static_cast<HRESULT>(0x8004D60CL);
    constexpr long kReplace = 0x200, kKeep = 0x400;
    struct Ask {
        int button;
        bool forTheRest;   // ticked
        bool boxShown;     // not for the last file: no other file comes after it
    };
    // One run of Check Out on the same three files: what is ticked beforehand, the questions
    // expected in order, and the exact server calls. With Keep, c.txt is called with 0, refused,
    // asked about and called with 0x400; f.txt goes through with 0; h.txt repeats c.txt's course.
    // That makes five calls and two questions. In the second case h.txt is still tried with 0
    // first, and the kept answer then saves only the question.
    struct Case {
        const char* what;
        std::vector<std::wstring> ticked;   // in the operation dialog
        std::vector<Ask> asks;
        std::vector<std::pair<const wchar_t*, long>> calls;   // each Checkout's target and flags
        const wchar_t* summary;                               // of the report; null: none
    };
    // c.txt and h.txt have the changed copies, f.txt between them has none. Cancel comes last:
    // h.txt's refusal is not reached there.
    const Case cases[] = {
        {"Keep, box unticked",
         {},
         {{IDC_LOCALCOPY_KEEP, false, true}, {IDC_LOCALCOPY_KEEP, false, false}},
         {{L"$/Web/c.txt", 0}, {L"$/Web/c.txt", kKeep}, {L"$/Web/f.txt", 0}, {L"$/Web/h.txt", 0},
          {L"$/Web/h.txt", kKeep}},
         nullptr},
        {"Replace, box ticked",
         {},
         {{IDC_LOCALCOPY_REPLACE, true, true}},
         {{L"$/Web/c.txt", 0}, {L"$/Web/c.txt", kReplace}, {L"$/Web/f.txt", 0}, {L"$/Web/h.txt", 0},
          {L"$/Web/h.txt", kReplace}},
         nullptr},
        {"VSSFLAG_REPSKIP ticked in the dialog",
         {L"VSSFLAG_REPSKIP"},
         {},
         {{L"$/Web/c.txt", kKeep}, {L"$/Web/f.txt", kKeep}, {L"$/Web/h.txt", kKeep}},
         L"Check Out: 1 of 3 files done, 2 refused."},
        {"Cancel", {}, {{IDCANCEL, false, true}}, {{L"$/Web/c.txt", 0}}, L"Check Out stopped: 0 of 3 files done, 3 not run."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Once() makes only the next Checkout of the file fail, so the second call, with the
        // chosen flag, succeeds. In the REPSKIP case the first call already carries the flag; its
        // refusal goes to the report and is not asked about.
        for (const wchar_t* spec : {L"$/Web/c.txt", L"$/Web/h.txt"})
            vss.Fail(L"Checkout", kRefused).On(spec).Describe(L"The local copy is a writable copy that differs.").Once();
        // The cases share one window, and the files are checked out again although earlier cases
        // have done so. The selection is therefore set, and the calls cleared, for each case.
        listtest::SelectRows(files, {L"c.txt", L"f.txt", L"h.txt"});
        vss.ClearCalls();
        Shown shown;
        Answer answer;
        answer.tick = c.ticked;
        optest::ExpectOperation(driver, shown, answer);
        std::vector<optest::LocalCopyAsked> asked;
        std::vector<bool> controlsOff;
        // The questions are answered in the order queued. The function passed along runs while a
        // question is open, so controlsOff gets one entry for each question, at the same index as
        // in `asked`.
        for (const Ask& ask : c.asks)
            optest::ExpectLocalCopyQuestion(driver, asked, ask.button, ask.forTheRest, [&](HWND) {
                controlsOff.push_back(!listtest::Enabled(files, IDC_FILELIST_LIST) &&
                                      !listtest::Enabled(files, IDC_FILELIST_CHECKOUT) && !IsWindowEnabled(Tree()));
            });
        std::wstring summary, text;
        // A report is queued only where the case expects one; queued for the others, it would
        // remain unmet and fail the check in PressIn.
        if (c.summary) ExpectReport(L"Check Out - Report", summary, text);
        PressIn(files, IDC_FILELIST_CHECKOUT);

        const std::vector<fake::Call> calls = vss.CallsOf(L"Checkout");
        // Stops the test on a different count, since the loop below uses the same index for both
        // lists.
        ASSERT_EQ(c.calls.size(), calls.size()) << vss.DumpUtf8();
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(c.calls[i].first, calls[i].target) << i;
            EXPECT_EQ(c.calls[i].second, calls[i].Int(2)) << i;
        }
        ASSERT_EQ(c.asks.size(), asked.size());
        for (size_t i = 0; i < asked.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(L"KorvaneProgress", asked[i].ownerClass) << "owned by the progress window";
            // A disabled owner means the question is modal: the progress window, and with it
            // Cancel, cannot be used until the question is answered.
            EXPECT_FALSE(asked[i].ownerEnabled);
            EXPECT_TRUE(controlsOff[i]) << "the list's and the main window's controls stay off";
            EXPECT_EQ(c.asks[i].boxShown, asked[i].forTheRestShown);
            EXPECT_TRUE(optest::Mentions(asked[i], L"The local copy is a writable copy that differs."));
        }
        if (c.summary) {
            EXPECT_EQ(c.summary, summary);
            // Two cases have a summary, and the one with nothing ticked is Cancel. Its file c.txt
            // was called once and refused, yet it counts as not run, so 0 are done and 3 not run.
            if (c.ticked.empty())   // Cancel: nothing after the question was run
                EXPECT_EQ(L"Not run (stopped before them):\r\n    c.txt ($/Web)\r\n    f.txt ($/Web)\r\n    h.txt ($/Web)\r\n",
                          text);
            else
                EXPECT_NE(std::wstring::npos, text.find(L"c.txt ($/Web): The local copy is a writable copy that differs."))
                    << fake::Utf8(text);
        }
        EXPECT_EQ(nullptr, fake::ThreadWindow(L"KorvaneProgress"));
        EXPECT_TRUE(listtest::Enabled(files, IDC_FILELIST_LIST)) << "the controls are back";
    }
}

// What the windows showed at each call of a command on several files, read
// from inside the call (the test double's hook).
struct DuringCall {
    std::wstring target;
    bool progressShown = false;
    std::wstring progressTitle;
    std::wstring counts;
    bool progressOwnedByList = false;
    // True when the dialog is destroyed and also when it is only hidden.
    bool operationDialogGone = false;
    bool listControlsOff = false;
    bool mainControlsOff = false;
};

// Watches a command while it runs. The hook set by OpenWatched is called from inside the server
// call, where it can read the state of the windows and post messages that the command meets before
// its next file.
class LongBatchTest : public FileListWindowTest {
protected:
    // Three files of the user's in $/Web beside a.txt: g.txt and h.txt.
    void SetUp() override {
        FileListWindowTest::SetUp();
        vss.File(L"$/Web/g.txt").LocalSpec(L"C:\\work\\Web\\g.txt").CheckedOut(VSSFILE_CHECKEDOUT_ME, L"Admin");
        vss.File(L"$/Web/h.txt").LocalSpec(L"C:\\work\\Web\\h.txt").CheckedOut(VSSFILE_CHECKEDOUT_ME, L"Admin");
    }
    // Opens Checked Out on $/Web with a.txt, g.txt and h.txt selected, and
    // records every Check In call as the windows stood then; `atFirst` runs
    // inside the first one.
    HWND OpenWatched(const std::function<void(HWND list)>& atFirst) {
        Start();
        HWND list = OpenList(IDM_MAIN_CHECKEDOUT);
        if (!list) return nullptr;
        listtest::SelectRows(list, {L"a.txt", L"g.txt", L"h.txt"});
        vss.ClearCalls();
        // The hook outlives this method, so it takes its own copy of `atFirst`; a reference could
        // point to a function object that is gone by the time the first file is called.
        vss.onCall = [this, list, atFirst](const fake::Call& call) {
            // Other server calls, such as those that read the list again afterwards, would
            // otherwise be recorded as files of the batch.
            if (call.member != L"Checkin") return;
            DuringCall seen;
            seen.target = call.target;
            HWND progress = fake::ThreadWindow(L"KorvaneProgress");
            seen.progressShown = progress && IsWindowVisible(progress);
            seen.progressTitle = fake::WindowText(progress);
            seen.counts = fake::ItemText(progress, tk::ProgressWindow::kCountsId);
            seen.progressOwnedByList = GetWindow(progress, GW_OWNER) == list;
            // "#32770" is the class of the system's dialog windows; the caption tells the
            // operation dialog from others of that class.
            HWND operation = fake::ThreadWindow(L"#32770", L"Dialog");
            seen.operationDialogGone = !operation || !IsWindowVisible(operation);
            seen.listControlsOff = !listtest::Enabled(list, IDC_FILELIST_LIST) &&
                                   !listtest::Enabled(list, IDC_FILELIST_CHECKIN) && !listtest::Enabled(list, IDCANCEL);
            seen.mainControlsOff = !IsWindowEnabled(Tree()) && !IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_GETLATEST));
            calls.push_back(seen);
            // The record is added first, so the size is 1 only inside the first call, and what
            // `atFirst` does cannot change the state already noted.
            if (calls.size() == 1 && atFirst) atFirst(list);
        };
        return list;
    }
    void TearDown() override {
        // The hook reads this test's windows and members, so it is removed before the base class
        // takes them down.
        vss.onCall = nullptr;
        FileListWindowTest::TearDown();
    }

    std::vector<DuringCall> calls;
};

TEST_F(LongBatchTest, EachFileIsCalledInOrderUnderAProgressWindowWithTheWindowsControlsOff) {
    // Declared ahead of the hook, which holds it by reference. It is filled in after OpenWatched
    // returns and read only in the first Checkin, by which time the second window is open.
    HWND files = nullptr;
    HWND list = OpenWatched([this, &files](HWND) {
        // Between two files the windows answer, and neither starts another command.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_MAIN_GETLATEST, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_MAIN_GETLATEST)));
        // Posted, because the hook runs in the middle of a server call: the message waits until
        // the command lets the windows work between files, which is just when a second command
        // could slip in.
        if (files) PostMessageW(files, WM_COMMAND, MAKEWPARAM(IDC_FILELIST_CHECKOUT, BN_CLICKED), 0);
    });
    ASSERT_NE(nullptr, list);
    files = OpenList(IDM_MAIN_FILES);   // a second list window beside it, all its files selected
    ASSERT_NE(nullptr, files);
    // With rows selected the posted Check Out would have files to work on, so the count of zero
    // below means that the command was turned away and not that it found nothing to do.
    listtest::SelectRows(files, {L"a.txt", L"c.txt"});
    // Opening the second list has called the server since OpenWatched cleared the calls.
    vss.ClearCalls();
    Shown shown;
    optest::ExpectOperation(driver, shown, Answer{});
    fake::Press(list, IDC_FILELIST_CHECKIN);
    Pump(dialog, 50);
    EXPECT_EQ(0u, driver.Remaining());

    ASSERT_EQ(3u, calls.size()) << vss.DumpUtf8();
    const wchar_t* const order[] = {L"$/Web/a.txt", L"$/Web/g.txt", L"$/Web/h.txt"};
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        const DuringCall& seen = calls[i];
        EXPECT_EQ(order[i], seen.target);
        EXPECT_TRUE(seen.progressShown);
        EXPECT_EQ(L"Check In - a.txt, g.txt, h.txt (3 files)", seen.progressTitle);
        EXPECT_TRUE(seen.progressOwnedByList) << "the window the command runs from owns it";
        EXPECT_TRUE(seen.operationDialogGone) << "the operation dialog is off the screen before any call";
        EXPECT_TRUE(seen.listControlsOff);
        EXPECT_TRUE(seen.mainControlsOff);
    }
    // Read inside the first file's call, when that file is not finished yet, so the count still
    // stands at 0.
    EXPECT_EQ(L"0 of 3 files", calls[0].counts);
    EXPECT_EQ(0u, vss.Count(L"Get")) << "the main window started nothing meanwhile";
    EXPECT_EQ(0u, vss.Count(L"Checkout")) << "nor the other list window";
    for (const fake::SeenWindow& seen : driver.Seen()) EXPECT_FALSE(seen.messageBox) << fake::Utf8(seen.text);

    // Afterwards the progress window is gone and the controls are back.
    EXPECT_EQ(nullptr, fake::ThreadWindow(L"KorvaneProgress"));
    EXPECT_TRUE(listtest::Enabled(list, IDC_FILELIST_LIST));
    EXPECT_TRUE(listtest::Enabled(list, IDCANCEL));
    EXPECT_TRUE(listtest::Enabled(list, IDC_FILELIST_REFRESH));
    EXPECT_TRUE(IsWindowEnabled(Tree()));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_LOGIN)));
    EXPECT_EQ((std::vector<std::wstring>{L"b.txt", L"b.txt", L"d.txt"}), ColumnOf(list, kFile)) << "read again";
}

TEST_F(LongBatchTest, CancelAfterTheFirstFileLeavesTheRestUncalledAndTheReportListsThem) {
    HWND list = OpenWatched([](HWND) {
        HWND progress = fake::ThreadWindow(L"KorvaneProgress");
        HWND cancel = GetDlgItem(progress, IDCANCEL);
        // The same message a click on Cancel gives. Since it is posted, the check in of a.txt that
        // is under way completes first, and the command sees the request before it calls g.txt.
        PostMessageW(progress, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
    });
    ASSERT_NE(nullptr, list);
    Shown shown;
    optest::ExpectOperation(driver, shown, Answer{});
    std::wstring summary, text;
    ExpectReport(L"Check In - Report", summary, text);
    PressIn(list, IDC_FILELIST_CHECKIN);

    ASSERT_EQ(1u, vss.Count(L"Checkin")) << vss.DumpUtf8();
    EXPECT_EQ(L"$/Web/a.txt", vss.Last(L"Checkin")->target);
    EXPECT_EQ(L"Check In stopped: 1 of 3 files done, 2 not run.", summary);
    // The exact text fixes the layout: the files not run come first, then an empty line, then
    // those done, each with its project in brackets.
    EXPECT_EQ(L"Not run (stopped before them):\r\n    g.txt ($/Web)\r\n    h.txt ($/Web)\r\n\r\n"
              L"Done:\r\n    a.txt ($/Web)\r\n",
              text);
    EXPECT_EQ(nullptr, fake::ThreadWindow(L"KorvaneProgress")) << "gone before the report";
    EXPECT_TRUE(listtest::Enabled(list, IDC_FILELIST_LIST));
    // Only a.txt has been checked in; the files that were not run keep their check-outs and so
    // their rows.
    EXPECT_EQ((std::vector<std::wstring>{L"b.txt", L"b.txt", L"d.txt", L"g.txt", L"h.txt"}), ColumnOf(list, kFile));
}

TEST_F(LongBatchTest, ClosingTheListOrTheMainWindowMidRunAsksAndYesStopsAndClosesIt) {
    const struct {
        bool main;
        const wchar_t* question;
    } kCases[] = {
        {false, L"Check In is still running. Stop it and close this window?"},
        {true, L"Check In is still running. Stop it and close Korvane?"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.main ? "main window" : "list window");
        // The hook acts when the size is 1 after adding a record, so entries left from the first
        // case would keep the close from being posted in the second.
        calls.clear();
        fake::Node& a = vss.At(L"$/Web/a.txt");   // out again after the first case's check in
        a.checkoutUsers.clear();
        a.CheckedOut(VSSFILE_CHECKEDOUT_ME, L"Admin");
        // The close arrives between a.txt and g.txt, while the command still runs, so the window
        // has to ask first; with nothing running there would be no such question.
        HWND list = OpenWatched([this, &c](HWND list) { PostMessageW(c.main ? dialog : list, WM_CLOSE, 0, 0); });
        ASSERT_NE(nullptr, list);
        Shown shown;
        optest::ExpectOperation(driver, shown, Answer{});
        driver.ExpectBox(L"Korvane", c.question, IDYES);
        fake::Press(list, IDC_FILELIST_CHECKIN);
        // Takes no window, because in the second case the main window is destroyed while this pump
        // runs.
        Pump(nullptr, 100);
        EXPECT_EQ(0u, driver.Remaining()) << "an expected box did not come";
        EXPECT_EQ(1u, vss.Count(L"Checkin")) << "stopped before the next file";
        // Holds in both cases: the main window owns the list, and Windows destroys owned windows
        // together with their owner.
        EXPECT_FALSE(IsWindow(list)) << "closed once the command stopped";
        // Closing the list must leave the main window open; closing the main window must end it.
        EXPECT_EQ(!c.main, IsWindow(dialog) != FALSE);
        EXPECT_EQ(nullptr, fake::ThreadWindow(L"KorvaneProgress"));
        for (const fake::SeenWindow& seen : driver.Seen())
            EXPECT_TRUE(!seen.caption.empty() && seen.caption.find(L"Report") == std::wstring::npos)
                << "no report after a close: " << fake::Utf8(seen.caption);
        if (!c.main) {
            EXPECT_TRUE(IsWindowEnabled(Tree())) << "the main window's controls are back";
            // OpenWatched calls Start() again in the next round, so the first main window and its
            // server are put away here.
            CloseWindow();
            server.reset();
        }
    }
}

} // namespace
