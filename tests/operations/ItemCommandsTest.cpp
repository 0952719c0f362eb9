// The seven item commands on the real main window, against the test double:
// the operation dialog answered through the dialog driver, the server calls
// read back from the double, the tree and the details read from the window.
#include <windows.h>
#include <commctrl.h>
#include <climits>
#include <functional>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "operations/BatchReportDialogIds.h"
#include "operations/ItemCommands.h"
#include "tests/operations/OperationDriving.h"
#include "tests/ui/MainWindow.h"
#include "ui/MainDialogIds.h"

namespace {

using optest::Answer;
using optest::Shown;

// Common start for the tests below: SetUp fills the double but opens no window, so a test can
// still change an item's state before it calls Start. The usual course is then Select, a button
// press with a prepared Answer, and checks on the recorded calls and on the window.
class ItemCommandsTest : public MainWindowTest {
protected:
    // $/ with Web (a.txt, b.txt, Lib) and Docs; the window starts on $/Web.
    void SetUp() override {
        AddWeb();
        vss.File(L"$/Web/b.txt").LocalSpec(L"C:\\work\\Web\\b.txt");
        vss.Project(L"$/Web/Lib").LocalSpec(L"C:\\work\\Web\\Lib");
        vss.Project(L"$/Docs").LocalSpec(L"C:\\work\\Docs");
    }
    // Kept apart from SetUp because some tests must act first: one takes away a local path, others
    // mark a file as checked out, and one opens the window without a database instead.
    void Start() {
        // Start before the :: still names the enumeration, although this method has the same name:
        // C++ ignores functions when it looks up a name in front of a scope operator.
        Open(Start::Succeeds);
        Show();
    }
};

// Follows one check out through the whole chain: dialog texts, the arguments as the server
// receives them, then the node, the status field and the buttons, which must all show the new
// state without a new selection.
TEST_F(ItemCommandsTest, CheckOutSendsTheCommentThePathAndTheTickedFlagsThenShowsTheCheckOut) {
    Start();
    Select(L"$/Web/a.txt");
    HTREEITEM node = TreeView_GetSelection(Tree());
    // The pair tells the item's kind and state: (2, 2) is a file not checked out, (3, 3) a file
    // the user has checked out, and (0, 1) a project.
    EXPECT_EQ(std::make_pair(2, 2), Pictures(node));
    // Opening the window and selecting the file make server calls of their own; clearing them
    // leaves the log with what the command does.
    vss.ClearCalls();

    Answer answer;
    answer.tick = {L"VSSFLAG_USERROYES", L"VSSFLAG_EOLLF"};
    answer.comment = L"fixing the title";
    SetActiveWindow(dialog);
    // The owner is compared with whatever is active here, not with the main window, so the check
    // holds even where activation did not take effect.
    const HWND active = GetActiveWindow();   // activation is not guaranteed without a window manager
    Shown shown = Run(IDC_MAIN_CHECKOUT, answer);
    EXPECT_EQ(L"Checkout Item:", shown.prompt);
    EXPECT_EQ(L"a.txt", shown.item);
    ASSERT_FALSE(driver.Seen().empty());
    EXPECT_EQ(active, driver.Seen().back().owner) << "owned by the active window";

    ASSERT_EQ(1u, vss.Count(L"Checkout")) << vss.DumpUtf8();
    const fake::Call* call = vss.Last(L"Checkout");
    EXPECT_EQ(L"$/Web/a.txt", call->target);
    EXPECT_EQ(L"fixing the title", call->Text(0));
    EXPECT_EQ(L"C:\\work\\Web\\a.txt", call->Text(1));
    // The flags are the ticked rows joined by OR: VSSFLAG_USERROYES is 0x2 and VSSFLAG_EOLLF is
    // 0x40, which gives 0x42.
    EXPECT_EQ(0x42, call->Int(2));

    EXPECT_EQ(std::make_pair(3, 3), Pictures(node));
    EXPECT_EQ(L"VSSFILE_CHECKEDOUT_ME", ItemText(dialog, IDC_MAIN_CHECKOUT_STATUS));
    // The buttons follow the new status: a file the user has out can be checked in or undone, but
    // not checked out again.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_CHECKOUT)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_UNDOCHECKOUT)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_CHECKIN)));
}

// A default Answer ticks nothing and types nothing. The comment must then arrive as an empty
// string and not as a null one, which is why IsNull is checked apart from the text.
TEST_F(ItemCommandsTest, CheckOutWithNothingTickedOrTypedSendsFlagsZeroAndAnEmptyComment) {
    Start();
    Select(L"$/Web/a.txt");
    Run(IDC_MAIN_CHECKOUT, Answer{});
    const fake::Call* call = vss.Last(L"Checkout");
    ASSERT_NE(nullptr, call) << vss.DumpUtf8();
    EXPECT_FALSE(call->IsNull(0));
    EXPECT_EQ(L"", call->Text(0));
    EXPECT_EQ(0, call->Int(2));
}

// The failed read of the local path leaves an error description behind before Checkout is called.
// The command must judge Checkout by its own status; if it took up the leftover description, an
// error box would appear that the test does not expect.
TEST_F(ItemCommandsTest, ALocalPathTheServerDoesNotDeliverIsSentAsNoStringAndItsErrorIsNotTheCallsOwn) {
    vss.At(L"$/Web/a.txt").NoLocalSpec();   // get_LocalSpec fails with a description
    Start();
    Select(L"$/Web/a.txt");
    Run(IDC_MAIN_CHECKOUT, Answer{});
    const fake::Call* call = vss.Last(L"Checkout");
    ASSERT_NE(nullptr, call) << vss.DumpUtf8();
    // Here the path argument must be null, unlike an untyped comment, which goes out as an empty
    // string.
    EXPECT_TRUE(call->IsNull(1));
    // No box: the check out succeeded, whatever the read before it left.
    EXPECT_EQ(std::make_pair(3, 3), Pictures(TreeView_GetSelection(Tree())));
}

TEST_F(ItemCommandsTest, UndoCheckOutSendsThePathAndFlagsAndNoComment) {
    // Set before Start, so the tree already shows the file as checked out when it is first filled.
    vss.At(L"$/Web/a.txt").CheckedOut(VSSFILE_CHECKEDOUT_ME, L"Admin");
    Start();
    Select(L"$/Web/a.txt");
    HTREEITEM node = TreeView_GetSelection(Tree());
    EXPECT_EQ(std::make_pair(3, 3), Pictures(node));

    Answer answer;
    answer.tick = {L"VSSFLAG_RECURSYES"};
    Shown shown = Run(IDC_MAIN_UNDOCHECKOUT, answer);
    EXPECT_EQ(L"Undo Checkout Item:", shown.prompt);
    // The undo call has no place for a comment, so the dialog must not let one be typed.
    EXPECT_TRUE(shown.commentReadOnly);
    const fake::Call* call = vss.Last(L"UndoCheckout");
    ASSERT_NE(nullptr, call) << vss.DumpUtf8();
    // Just two arguments, the local path at 0 and the flags at 1. In Checkout and Checkin the
    // comment comes first and moves both up by one.
    ASSERT_EQ(2u, call->args.size());
    EXPECT_EQ(L"C:\\work\\Web\\a.txt", call->Text(0));
    EXPECT_EQ(0x00020000, call->Int(1));
    EXPECT_EQ(std::make_pair(2, 2), Pictures(node));
    EXPECT_EQ(L"VSSFILE_NOTCHECKEDOUT", ItemText(dialog, IDC_MAIN_CHECKOUT_STATUS));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_CHECKOUT)));
}

TEST_F(ItemCommandsTest, CheckInSendsTheCommentAndShowsTheFileAgain) {
    vss.At(L"$/Web/a.txt").CheckedOut(VSSFILE_CHECKEDOUT_ME, L"Admin");
    Start();
    Select(L"$/Web/a.txt");
    Answer answer;
    answer.comment = L"done";
    answer.tick = {L"VSSFLAG_DELNOREPLACE"};
    Run(IDC_MAIN_CHECKIN, answer);
    const fake::Call* call = vss.Last(L"Checkin");
    ASSERT_NE(nullptr, call) << vss.DumpUtf8();
    EXPECT_EQ(L"done", call->Text(0));
    EXPECT_EQ(L"C:\\work\\Web\\a.txt", call->Text(1));
    EXPECT_EQ(0x01000000, call->Int(2));
    EXPECT_EQ(std::make_pair(2, 2), Pictures(TreeView_GetSelection(Tree())));
    // The history in this fixture ends at version 3, so 4 can appear only if the version is read
    // from the server after the check in.
    EXPECT_EQ(L"4", ItemText(dialog, IDC_MAIN_VERSION)) << "the details read the item afresh";
}

// A refusal must leave the window as it was: the node still shows the check out, and the details
// are not read again.
TEST_F(ItemCommandsTest, ARefusedCheckInShowsTheServersTextAndChangesNothing) {
    vss.At(L"$/Web/a.txt").CheckedOut(VSSFILE_CHECKEDOUT_ME, L"Admin");
    Start();
    Select(L"$/Web/a.txt");
    HTREEITEM node = TreeView_GetSelection(Tree());
    vss.Fail(L"Checkin").Describe(L"File $/Web/a.txt is locked by the administrator");
    Shown shown;
    // Both answers are queued before the press, in the order in which the windows appear: first
    // the operation dialog, then the message box. Each is modal, so the press does not return
    // until they are answered.
    optest::ExpectOperation(driver, shown, Answer{});
    driver.ExpectBox(L"Korvane", L"File $/Web/a.txt is locked by the administrator");
    // Counts the reads made so far, since the log is not cleared here. An unchanged count after
    // the press shows that no refresh took place.
    const size_t showsBefore = vss.Count(L"get_Spec");
    PressButton(IDC_MAIN_CHECKIN);
    EXPECT_EQ(1u, vss.Count(L"Checkin"));
    EXPECT_EQ(std::make_pair(3, 3), Pictures(node));
    EXPECT_EQ(showsBefore, vss.Count(L"get_Spec")) << "the details are not read again";
    ASSERT_GE(driver.Seen().size(), 2u);
    // The last window seen is the box; the operation dialog came before it, hence the demand for
    // at least two entries.
    const fake::SeenWindow& box = driver.Seen().back();
    EXPECT_TRUE(box.messageBox);
    EXPECT_EQ(nullptr, box.owner);
    EXPECT_EQ(std::vector<int>{IDOK}, box.buttons);
}

// A failure status without an error object is a failure, not a success.
TEST_F(ItemCommandsTest, AFailureStatusWithoutAnErrorObjectIsReportedAndRefreshesNothing) {
    Start();
    Select(L"$/Web/a.txt");
    HTREEITEM node = TreeView_GetSelection(Tree());
    // No description is set, so the bare status is all the command has to go by, and the box must
    // fall back on kFailedText.
    vss.Fail(L"Checkout", E_ACCESSDENIED);
    Shown shown;
    optest::ExpectOperation(driver, shown, Answer{});
    driver.ExpectBox(L"Korvane", itemcommands::kFailedText);
    PressButton(IDC_MAIN_CHECKOUT);
    EXPECT_EQ(std::make_pair(2, 2), Pictures(node));
    EXPECT_EQ(L"VSSFILE_NOTCHECKEDOUT", ItemText(dialog, IDC_MAIN_CHECKOUT_STATUS));

    // The same for a project command: the tree is not rebuilt.
    Select(L"$/Web");
    // The handle is kept for the comparison below. After a successful New Project the node is
    // built anew, so finding the same handle still selected means that the rebuild was skipped.
    HTREEITEM web = TreeView_GetSelection(Tree());
    vss.Fail(L"NewSubproject", E_FAIL);
    Answer answer;
    answer.item = L"Sub";
    optest::ExpectOperation(driver, shown, answer);
    driver.ExpectBox(L"Korvane", itemcommands::kFailedText);
    PressButton(IDC_MAIN_NEWPROJECT);
    EXPECT_EQ(web, TreeView_GetSelection(Tree())) << "the node was not re-created";
}

// The node's pictures follow the item, not the command: a project stays a project.
TEST_F(ItemCommandsTest, AfterACheckOutOfAProjectItsNodeStillShowsAProject) {
    Start();
    Select(L"$/Web");
    HTREEITEM node = TreeView_GetSelection(Tree());
    Run(IDC_MAIN_CHECKOUT, Answer{});
    // The project's own files, one call each; none on the project itself.
    ASSERT_EQ(2u, vss.Count(L"Checkout")) << vss.DumpUtf8();
    // The second argument narrows the count to one target. The project itself must receive no
    // Checkout, only a.txt and b.txt below it.
    EXPECT_EQ(0u, vss.Count(L"Checkout", L"$/Web"));
    EXPECT_EQ(std::make_pair(0, 1), Pictures(node));
}

// A project is walked in Korvane and each file gets its own call, the
// ticked flags less the recursion, into its place below the project's
// working folder: its own files, and those of its sub-projects when
// VSSFLAG_RECURSYES is ticked (which Check Out does not offer). Check out
// skips the user's own check-outs, check in and undo take only those; a
// refusal does not stop the rest.
TEST_F(ItemCommandsTest, AProjectRunsFileByFileIntoSubProjectsWhenTickedAndReportsARefusal) {
    // Lib gets two files: c.txt, which nobody has out, and d.txt, which the user has out. A
    // recursive check in or undo must therefore pick d.txt and pass over c.txt.
    vss.File(L"$/Web/Lib/c.txt").LocalSpec(L"C:\\elsewhere\\c.txt");   // the server's own path is not used
    vss.File(L"$/Web/Lib/d.txt");
    // Each row is one command run on $/Web. In the first, without recursion, a.txt succeeds and
    // Bob's b.txt is refused, so a report follows. In the other two, 0x20000 for VSSFLAG_RECURSYES
    // is taken out of 0x20001, each call receives 0x1, and no report appears.
    const struct {
        int button;
        const wchar_t* member;
        const wchar_t* command;
        std::vector<std::wstring> tick;
        long flags;                          // what each call receives
        std::vector<std::wstring> targets;   // in walk order
        const wchar_t* summary;              // null: no report
    } kCases[] = {
        {IDC_MAIN_CHECKOUT, L"Checkout", L"Check Out", {L"VSSFLAG_USERROYES"}, 0x2, {L"$/Web/a.txt", L"$/Web/b.txt"},
         L"Check Out: 1 of 2 files done, 1 refused."},
        {IDC_MAIN_CHECKIN, L"Checkin", L"Check In", {L"VSSFLAG_RECURSYES", L"VSSFLAG_USERRONO"}, 0x1,
         {L"$/Web/Lib/d.txt"}, nullptr},
        {IDC_MAIN_UNDOCHECKOUT, L"UndoCheckout", L"Undo Check Out", {L"VSSFLAG_RECURSYES", L"VSSFLAG_USERRONO"}, 0x1,
         {L"$/Web/Lib/d.txt"}, nullptr},
    };
    Start();
    for (const auto& c : kCases) {
        SCOPED_TRACE(fake::Utf8(c.member));
        // a.txt and c.txt are not out, b.txt is Bob's, d.txt the user's.
        for (const wchar_t* spec : {L"$/Web/a.txt", L"$/Web/b.txt", L"$/Web/Lib/c.txt", L"$/Web/Lib/d.txt"}) {
            // The rows share one double, and each run changes it. Without this reset the check out
            // of the first row would leave a.txt with the user, and the check in of the second
            // would take it as well.
            vss.At(spec).checkedOut = VSSFILE_NOTCHECKEDOUT;
            vss.At(spec).checkoutUsers.clear();
        }
        vss.At(L"$/Web/b.txt").CheckedOut(VSSFILE_CHECKEDOUT, L"Bob");
        vss.At(L"$/Web/Lib/d.txt").CheckedOut(VSSFILE_CHECKEDOUT_ME, L"Admin");
        Select(L"$/Web");
        vss.ClearCalls();
        std::wstring title;
        bool ownedByMain = false;
        // The progress window exists only while the walk runs, so its title and owner are read
        // from inside a server call. The empty title serves as the marker: once it is filled,
        // later calls are passed over.
        vss.onCall = [&](const fake::Call& call) {
            if (call.member != c.member || !title.empty()) return;
            HWND progress = fake::ThreadWindow(L"KorvaneProgress");
            title = fake::WindowText(progress);
            ownedByMain = GetWindow(progress, GW_OWNER) == dialog;
        };
        Shown shown;
        Answer answer;
        answer.tick = c.tick;
        optest::ExpectOperation(driver, shown, answer);
        std::wstring summary, text;
        // The report is expected only in the row with a refusal.
        if (c.summary)
            driver.ExpectDialog((std::wstring(c.command) + L" - Report").c_str(), [&summary, &text](HWND report) {
                summary = fake::ItemText(report, IDC_BATCHREPORT_SUMMARY);
                text = fake::ItemText(report, IDC_BATCHREPORT_TEXT);
                // The report has to be closed here, after its texts are copied, or the button
                // press below would not return.
                fake::Press(report, IDCANCEL);
            });
        PressButton(c.button);
        // The hook holds references to this round's title and ownedByMain, which end with the loop
        // body. It must be removed before any later server call could run it.
        vss.onCall = nullptr;

        const std::vector<fake::Call> calls = vss.CallsOf(c.member);
        std::vector<std::wstring> targets;
        for (const fake::Call& call : calls) targets.push_back(call.target);
        // Compares order as well as content, so a file visited twice, left out or taken in another
        // order fails here.
        EXPECT_EQ(c.targets, targets) << vss.DumpUtf8();
        for (const fake::Call& call : calls) {
            const std::wstring name = call.target.substr(call.target.rfind(L'/') + 1);
            // The expected folder comes from the file's place in the project tree. For
            // $/Web/Lib/d.txt, which was given no local path, the call must carry
            // C:\work\Web\Lib\d.txt.
            const std::wstring folder = call.target.find(L"/Lib/") != std::wstring::npos ? L"C:\\work\\Web\\Lib\\"
                                                                                        : L"C:\\work\\Web\\";
            const size_t local = call.args.size() == 2 ? 0 : 1;   // UndoCheckout has no comment
            EXPECT_EQ(folder + name, call.Text(local)) << "below the project's working folder";
            // The flags are the last argument whether or not the command takes a comment, so the
            // index is counted from the end.
            EXPECT_EQ(c.flags, call.Int(call.args.size() - 1)) << "the ticked flags less VSSFLAG_RECURSYES";
        }
        EXPECT_EQ(std::wstring(c.command) + L" - $/Web", title);
        EXPECT_TRUE(ownedByMain);
        if (c.summary) {
            EXPECT_EQ(c.summary, summary);
            // The line breaks and the indent are part of the expected text: a heading, then four
            // spaces, the file name, its project in parentheses and, for a refusal, the server's
            // words.
            EXPECT_NE(std::wstring::npos, text.find(L"Refused:\r\n    b.txt ($/Web): $/Web/b.txt is checked out by Bob"))
                << fake::Utf8(text);
            EXPECT_NE(std::wstring::npos, text.find(L"Done:\r\n    a.txt ($/Web)\r\n")) << fake::Utf8(text);
        }
        EXPECT_EQ(std::make_pair(0, 1), Pictures(TreeView_GetSelection(Tree())));
        // The tree must accept input again once the walk is over.
        EXPECT_TRUE(IsWindowEnabled(Tree()));
    }
}

TEST_F(ItemCommandsTest, CancelledDialogsMakeNoServerCall) {
    struct CancelCase {
        const wchar_t* select;
        int button;
        const wchar_t* member;
    };
    // Undo and check in need a file the user has out, since their buttons are disabled otherwise;
    // b.txt plays that part while a.txt stays free for check out and label.
    vss.At(L"$/Web/b.txt").CheckedOut(VSSFILE_CHECKEDOUT_ME, L"Admin");
    const CancelCase cases[] = {
        {L"$/Web/a.txt", IDC_MAIN_CHECKOUT, L"Checkout"},
        {L"$/Web/b.txt", IDC_MAIN_UNDOCHECKOUT, L"UndoCheckout"},
        {L"$/Web/b.txt", IDC_MAIN_CHECKIN, L"Checkin"},
        {L"$/Web/a.txt", IDC_MAIN_LABELITEM, L"Label"},
        {L"$/Web", IDC_MAIN_ADDFILE, L"Add"},
        {L"$/Web", IDC_MAIN_NEWPROJECT, L"NewSubproject"},
    };
    Start();
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(fake::Utf8(c.member));
        Select(c.select);
        HTREEITEM node = TreeView_GetSelection(Tree());
        const auto pictures = Pictures(node);
        Answer answer;
        answer.button = IDCANCEL;
        // A flag is ticked and, where it applies, a text typed before Cancel, so the test also
        // shows that values already entered are dropped.
        answer.tick = {L"VSSFLAG_USERROYES"};
        // The Label and New Project dialogs list no flags, so there is no row to tick.
        if (c.button == IDC_MAIN_LABELITEM || c.button == IDC_MAIN_NEWPROJECT) answer.tick.clear();
        answer.item = c.button == IDC_MAIN_ADDFILE || c.button == IDC_MAIN_LABELITEM ? L"x" : nullptr;
        Run(c.button, answer);
        EXPECT_EQ(0u, vss.Count(c.member));
        EXPECT_EQ(node, TreeView_GetSelection(Tree()));
        // The node must be the same one and look the same, so a cancelled command neither rebuilds
        // nor refreshes the tree.
        EXPECT_EQ(pictures, Pictures(node));
    }
    // Get, cancelled.
    Select(L"$/Web/a.txt");
    PressButton(IDC_MAIN_LOADHISTORY);
    SelectHistoryRow(0);
    Answer answer;
    answer.button = IDCANCEL;
    Run(IDC_MAIN_GET, answer);
    // One get_Version is right even after Cancel: the version item is fetched before the dialog
    // opens, because the prompt takes its name from it. Only the Get itself must be missing.
    EXPECT_EQ(1u, vss.Count(L"get_Version"));
    EXPECT_EQ(0u, vss.Count(L"Get"));
}

TEST_F(ItemCommandsTest, GetAsksForTheSelectedVersionAndRetrievesItToItsLocalPath) {
    Start();
    Select(L"$/Web/a.txt");
    PressButton(IDC_MAIN_LOADHISTORY);
    ASSERT_EQ(3, ListView_GetItemCount(GetDlgItem(dialog, IDC_MAIN_HISTORY)));
    // The newest version comes first, so with three versions row 0 is 3 and row 1 is 2.
    SelectHistoryRow(0);   // version 3
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_GET)));
    // Cleared after the history is loaded, so the counts below belong to the Get command alone.
    vss.ClearCalls();

    Answer answer;
    answer.tick = {L"VSSFLAG_USERROYES", L"VSSFLAG_CMPFULL"};
    answer.comment = L"goes nowhere";
    Shown shown = Run(IDC_MAIN_GET, answer);
    EXPECT_EQ(L"Retrieve a.txt to:", shown.prompt);
    EXPECT_EQ(L"C:\\work\\Web\\a.txt", shown.item);
    EXPECT_TRUE(shown.itemReadOnly);

    const fake::Call* version = vss.Last(L"get_Version");
    ASSERT_NE(nullptr, version) << vss.DumpUtf8();
    EXPECT_EQ(VT_I4, version->Vt(0));
    EXPECT_EQ(3, version->Int(0));
    const fake::Call* get = vss.Last(L"Get");
    ASSERT_NE(nullptr, get) << vss.DumpUtf8();
    // The Get must run on the version item and not on the current file; itemVersion tells which of
    // the two received the call.
    EXPECT_EQ(3, get->itemVersion);
    EXPECT_EQ(L"C:\\work\\Web\\a.txt", get->Text(0));
    // VSSFLAG_USERROYES is 0x2 and VSSFLAG_CMPFULL is 0x1000, together 0x1002. The typed comment
    // has no argument to travel in.
    EXPECT_EQ(0x00001002, get->Int(1));
    // The prompt named the version item: its name was read from it.
    bool nameFromVersionItem = false;
    for (const fake::Call& c : vss.CallsOf(L"get_Name")) nameFromVersionItem |= c.itemVersion == 3;
    EXPECT_TRUE(nameFromVersionItem);
    // Nothing is refreshed: the history stays, with its selection.
    EXPECT_EQ(3, ListView_GetItemCount(GetDlgItem(dialog, IDC_MAIN_HISTORY)));
    EXPECT_EQ(0u, vss.Count(L"get_Spec"));
}

TEST_F(ItemCommandsTest, GetFailuresAreReportedAndARowWithoutAVersionRetrievesNothing) {
    Start();
    Select(L"$/Web/a.txt");
    PressButton(IDC_MAIN_LOADHISTORY);
    // Row 1 is version 2, the number named in the server's text further down.
    SelectHistoryRow(1);

    // A refused Get shows the server's text.
    vss.Fail(L"Get").Describe(L"The working folder is read-only").Once();
    Shown shown;
    optest::ExpectOperation(driver, shown, Answer{});
    driver.ExpectBox(L"Korvane", L"The working folder is read-only");
    PressButton(IDC_MAIN_GET);

    // A failed Get without a description does not pass for a success.
    vss.Fail(L"Get", E_FAIL).Once();
    optest::ExpectOperation(driver, shown, Answer{});
    driver.ExpectBox(L"Korvane", itemcommands::kFailedText);
    PressButton(IDC_MAIN_GET);

    // A version the server does not hand out: no dialog, the server's text;
    // without a description (or without the version item), the plain text.
    vss.Fail(L"get_Version").Describe(L"Version 2 was destroyed").Once();
    driver.ExpectBox(L"Korvane", L"Version 2 was destroyed");
    PressButton(IDC_MAIN_GET);
    // The call succeeds here but hands back no item. The command has to check the returned item as
    // well as the status.
    vss.MissingOut(L"get_Version").Once();
    driver.ExpectBox(L"Korvane", itemcommands::kFailedText);
    PressButton(IDC_MAIN_GET);
    // The double counts refused calls too: the first two presses reached Get, and the two failed
    // version lookups did not.
    EXPECT_EQ(2u, vss.Count(L"Get"));

    // A row whose version number could not be read names no version.
    vss.Fail(L"IVSSVersion::get_VersionNumber");
    PressButton(IDC_MAIN_LOADHISTORY);
    SelectHistoryRow(0);
    long stored = 0;
    // SelectedVersion reports success for such a row and delivers kUnknownVersion, so the command
    // has to test the value and cannot rely on the result alone.
    ASSERT_TRUE(window->History().SelectedVersion(stored));
    ASSERT_EQ(HistoryList::kUnknownVersion, stored);
    vss.ClearCalls();
    PressButton(IDC_MAIN_GET);
    EXPECT_EQ(0u, vss.Count(L"get_Version"));
    EXPECT_EQ(0u, vss.Count(L"Get"));
}

TEST_F(ItemCommandsTest, LabelSendsTheTextExactlyAsTypedAndARefusalIsShown) {
    Start();
    Select(L"$/Web/a.txt");
    vss.ClearCalls();
    Answer answer;
    // The outer spaces are deliberate: the label must reach the server untrimmed.
    answer.item = L"  Release 2.0 beta ";
    answer.comment = L"for the testers";
    Shown shown = Run(IDC_MAIN_LABELITEM, answer);
    EXPECT_EQ(L"Label for a.txt:", shown.prompt);
    EXPECT_EQ(0u, shown.rows.size());
    const fake::Call* call = vss.Last(L"Label");
    ASSERT_NE(nullptr, call) << vss.DumpUtf8();
    EXPECT_EQ(L"  Release 2.0 beta ", call->Text(0));
    EXPECT_EQ(L"for the testers", call->Text(1));
    EXPECT_EQ(0u, vss.Count(L"get_Spec")) << "nothing is refreshed";

    // An empty label reaches the server, which refuses it.
    optest::ExpectOperation(driver, shown, Answer{});
    driver.ExpectBox(L"Korvane", L"A label cannot be empty");
    PressButton(IDC_MAIN_LABELITEM);
    // The refused call counts as the second one, which shows that the empty text was sent and not
    // stopped in the window.
    ASSERT_EQ(2u, vss.Count(L"Label"));
    EXPECT_FALSE(vss.Last(L"Label")->IsNull(0));
    EXPECT_EQ(L"", vss.Last(L"Label")->Text(0));
}

TEST_F(ItemCommandsTest, AddFileShowsTheNewFileUnderTheProjectsNodeInItsPlace) {
    Start();
    HTREEITEM top = TreeView_GetRoot(Tree());
    EXPECT_EQ((std::vector<std::wstring>{L"Web", L"Docs"}), ChildNames(top));
    Select(L"$/Web");
    // Taken after the selection, so references the window holds for the selected project count on
    // both sides. A higher number at the end would mean that the command kept one of its own.
    const long liveBefore = vss.LiveObjects();
    Answer answer;
    answer.item = L"C:\\in\\new.txt";
    answer.comment = L"a new file";
    answer.tick = {L"VSSFLAG_RECURSYES", L"VSSFLAG_KEEPYES"};
    Shown shown = Run(IDC_MAIN_ADDFILE, answer);
    EXPECT_EQ(L"Add Item under Web:", shown.prompt);
    EXPECT_TRUE(shown.browseEnabled);

    const fake::Call* call = vss.Last(L"Add");
    ASSERT_NE(nullptr, call) << vss.DumpUtf8();
    EXPECT_EQ(L"$/Web", call->target);
    EXPECT_EQ(L"C:\\in\\new.txt", call->Text(0));
    EXPECT_EQ(L"a new file", call->Text(1));
    // VSSFLAG_RECURSYES is 0x20000 and VSSFLAG_KEEPYES is 0x200000, together 0x220000.
    EXPECT_EQ(0x00220000, call->Int(2));

    EXPECT_EQ((std::vector<std::wstring>{L"Web", L"Docs"}), ChildNames(top)) << "the siblings keep their order";
    // The selection is read anew because the command builds the project's node again; a handle
    // from before the press could not be relied on.
    HTREEITEM web = TreeView_GetSelection(Tree());
    EXPECT_EQ(L"$/Web", PathOf(web));
    EXPECT_TRUE(Expanded(web)) << "the new file shows at once";
    EXPECT_EQ(L"$/Web", ItemText(dialog, IDC_MAIN_SSPATH));
    EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"b.txt", L"Lib", L"new.txt"}), ChildNames(web));
    EXPECT_EQ(liveBefore, vss.LiveObjects()) << "the new item, the project and the dialog's reference are released";
}

TEST_F(ItemCommandsTest, NewProjectKeepsTheNodeInPlaceExpandedWithTheNewProjectShown) {
    Start();
    HTREEITEM top = TreeView_GetRoot(Tree());
    Select(L"$/Web");
    Answer answer;
    answer.item = L"Scripts";
    answer.comment = L"build scripts";
    Shown shown = Run(IDC_MAIN_NEWPROJECT, answer);
    EXPECT_EQ(L"Add New Project under Web:", shown.prompt);
    EXPECT_EQ(0u, shown.rows.size());
    const fake::Call* call = vss.Last(L"NewSubproject");
    ASSERT_NE(nullptr, call) << vss.DumpUtf8();
    // New Project passes only the name and the comment, in keeping with a dialog that lists no
    // flags.
    ASSERT_EQ(2u, call->args.size()) << "no flags";
    EXPECT_EQ(L"Scripts", call->Text(0));
    EXPECT_EQ(L"build scripts", call->Text(1));

    EXPECT_EQ((std::vector<std::wstring>{L"Web", L"Docs"}), ChildNames(top));
    HTREEITEM web = TreeView_GetSelection(Tree());
    EXPECT_EQ(L"$/Web", PathOf(web));
    EXPECT_TRUE(Expanded(web));
    EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"b.txt", L"Lib", L"Scripts"}), ChildNames(web));
    // The new entry must have a project's pictures, not those of a file.
    HTREEITEM scripts = Find(L"$/Web/Scripts");
    ASSERT_NE(nullptr, scripts);
    EXPECT_EQ(std::make_pair(0, 1), Pictures(scripts));
}

// The top project has no parent node to be rebuilt under. The checks make sure that it is neither
// doubled beside the old one nor left collapsed or unselected.
TEST_F(ItemCommandsTest, TheTopProjectStaysTheOneTopNodeWithTheNewProjectShown) {
    Start();
    Select(L"$/");
    Answer answer;
    answer.item = L"Tools";
    Run(IDC_MAIN_NEWPROJECT, answer);
    ASSERT_EQ(1u, vss.Count(L"NewSubproject", L"$/")) << vss.DumpUtf8();
    HTREEITEM top = TreeView_GetRoot(Tree());
    ASSERT_NE(nullptr, top);
    EXPECT_EQ(nullptr, TreeView_GetNextSibling(Tree(), top));
    EXPECT_EQ(L"$/", PathOf(top));
    EXPECT_EQ(top, TreeView_GetSelection(Tree()));
    EXPECT_TRUE(Expanded(top));
    EXPECT_EQ((std::vector<std::wstring>{L"Web", L"Docs", L"Tools"}), ChildNames(top));
}

TEST_F(ItemCommandsTest, WithoutADatabaseOrASelectionTheCommandsDoNothing) {
    const int buttons[] = {IDC_MAIN_CHECKOUT, IDC_MAIN_UNDOCHECKOUT, IDC_MAIN_CHECKIN, IDC_MAIN_LABELITEM,
                           IDC_MAIN_ADDFILE,  IDC_MAIN_NEWPROJECT,   IDC_MAIN_GET};
    Open(Start::Fails);   // no database: the lookup raises, the handler stops
    Show();
    // The buttons are pressed with nothing selected and no answers queued.
    for (int id : buttons) PressButton(id);
    EXPECT_TRUE(IsWindow(dialog));
    // Neither an operation dialog nor an error box may appear.
    EXPECT_TRUE(driver.Seen().empty());
}

TEST_F(ItemCommandsTest, ANodeWhoseItemIsGoneRunsNoCommand) {
    Start();
    Select(L"$/Web/b.txt");
    // Deleted after the selection, so the tree still holds a node whose path no longer leads to an
    // item.
    vss.At(L"$/Web/b.txt").Deleted();   // the lookup by path now finds nothing
    vss.ClearCalls();
    const int buttons[] = {IDC_MAIN_CHECKOUT, IDC_MAIN_UNDOCHECKOUT, IDC_MAIN_CHECKIN, IDC_MAIN_LABELITEM,
                           IDC_MAIN_ADDFILE,  IDC_MAIN_NEWPROJECT};
    for (int id : buttons) PressButton(id);
    EXPECT_TRUE(driver.Seen().empty());
    // The prompt needs the item's name, so no get_Name call shows that each command stopped before
    // it began to build its dialog.
    EXPECT_EQ(0u, vss.Count(L"get_Name"));
}

} // namespace
