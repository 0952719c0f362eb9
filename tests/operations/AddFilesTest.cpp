// Add File of one and of several files on the real main window against the
// test double: each file its own Add, in order, under the progress window
// with the operation dialog gone; a refusal among several is reported and
// does not stop the rest; Cancel stops before the next file; the new files
// show under the project's node, the rest of the tree as it was.
#include <windows.h>
#include <commctrl.h>
#include <functional>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "operations/BatchReportDialogIds.h"
#include "tests/operations/OperationDriving.h"
#include "tests/ui/MainWindow.h"
#include "toolkit/ProgressWindow.h"
#include "ui/MainDialogIds.h"

namespace {

using optest::Answer;

// What the window showed while one Add was being made.
struct DuringAdd {
    std::wstring file;           // the Add's local path
    bool operationShown = true;  // the operation dialog still on the screen
    bool mainPainted = false;    // nothing of the main window waits to be painted (where the dialog was)
    bool progressShown = false;
    std::wstring title;
    std::wstring current;        // the progress window's line for the file
    std::wstring counts;
    bool treeEnabled = true;
};

// What the report of several files said.
struct Report {
    bool seen = false;
    std::wstring summary;
    std::wstring text;
};

class AddFilesTest : public MainWindowTest {
protected:
    // $/ with Web (a.txt, b.txt, Lib) and Docs; the window starts on $/Web.
    void SetUp() override {
        AddWeb();
        vss.File(L"$/Web/b.txt").LocalSpec(L"C:\\work\\Web\\b.txt");
        vss.Project(L"$/Web/Lib").LocalSpec(L"C:\\work\\Web\\Lib");
        vss.Project(L"$/Docs").LocalSpec(L"C:\\work\\Docs");
        Open(Start::Succeeds);
        Show();
        Select(L"$/Web");
        vss.ClearCalls();
        // Each Add sees the screen as it is then; `duringAdd` may act on it.
        vss.onCall = [this](const fake::Call& call) {
            if (call.member != L"Add") return;
            DuringAdd seen;
            seen.file = call.Text(0);
            HWND operation = fake::ThreadWindow(L"#32770", L"Dialog");
            seen.operationShown = operation && IsWindowVisible(operation);
            seen.mainPainted = !GetUpdateRect(dialog, nullptr, FALSE) && !GetUpdateRect(Tree(), nullptr, FALSE);
            HWND progress = fake::ThreadWindow(L"KorvaneProgress");
            seen.progressShown = progress && IsWindowVisible(progress);
            seen.title = fake::WindowText(progress);
            seen.current = fake::ItemText(progress, tk::ProgressWindow::kCurrentId);
            seen.counts = fake::ItemText(progress, tk::ProgressWindow::kCountsId);
            seen.treeEnabled = IsWindowEnabled(Tree()) != FALSE;
            adds.push_back(seen);
            if (duringAdd) duringAdd(progress);
        };
    }
    void TearDown() override {
        vss.onCall = nullptr;
        MainWindowTest::TearDown();
    }

    // Runs Add File with `item` in the field; `then` expects what follows
    // the operation dialog.
    void Add(const wchar_t* item, const std::function<void()>& then = nullptr) {
        Answer answer;
        answer.item = item;
        answer.comment = L"new files";
        answer.tick = {L"VSSFLAG_KEEPYES"};
        optest::Shown shown;
        optest::ExpectOperation(driver, shown, answer);
        if (then) then();
        PressButton(IDC_MAIN_ADDFILE);
    }
    void ExpectReport() {
        driver.ExpectDialog(L"Add File - Report", [this](HWND box) {
            report.seen = true;
            report.summary = fake::ItemText(box, IDC_BATCHREPORT_SUMMARY);
            report.text = fake::ItemText(box, IDC_BATCHREPORT_TEXT);
            fake::Press(box, IDCANCEL);
        });
    }

    std::vector<std::wstring> AddedPaths() {
        std::vector<std::wstring> paths;
        for (const fake::Call& call : vss.CallsOf(L"Add")) {
            EXPECT_EQ(L"$/Web", call.target);
            EXPECT_EQ(L"new files", call.Text(1));
            EXPECT_EQ(0x00200000, call.Int(2)) << "every file gets the ticked flags";
            paths.push_back(call.Text(0));
        }
        return paths;
    }

    // The run is over: the progress window is gone and the controls are back.
    void ExpectTheWindowBack() {
        EXPECT_EQ(nullptr, fake::ThreadWindow(L"KorvaneProgress"));
        EXPECT_TRUE(IsWindowEnabled(Tree()));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_ADDFILE)));
        EXPECT_EQ(L"$/Web", SelectedPath());
    }

    std::vector<DuringAdd> adds;
    std::function<void(HWND progress)> duringAdd;
    Report report;
};

TEST_F(AddFilesTest, SeveralQuotedPathsAddEachFileInOrderAndARefusalIsReportedWithoutStoppingTheRest) {
    HTREEITEM top = TreeView_GetRoot(Tree());
    vss.Fail(L"Add").On(L"$/Web").After(1).Once().Describe(L"n 2.txt is held by another program");
    Add(L"\"C:\\in\\n1.txt\" \"C:\\My Files\\n 2.txt\" \"C:\\in\\n3.txt\"", [this] { ExpectReport(); });

    EXPECT_EQ((std::vector<std::wstring>{L"C:\\in\\n1.txt", L"C:\\My Files\\n 2.txt", L"C:\\in\\n3.txt"}),
              AddedPaths());
    ASSERT_EQ(3u, adds.size());
    for (const DuringAdd& seen : adds) {
        SCOPED_TRACE(fake::Utf8(seen.file));
        EXPECT_FALSE(seen.operationShown) << "the operation dialog is gone before the call";
        EXPECT_TRUE(seen.mainPainted) << "the main window is painted where the dialog was";
        EXPECT_TRUE(seen.progressShown);
        EXPECT_EQ(L"Add File - $/Web", seen.title);
        EXPECT_FALSE(seen.treeEnabled);
    }
    EXPECT_EQ(L"C:\\in\\n1.txt", adds[0].current);
    EXPECT_EQ(L"0 of 3 files", adds[0].counts);

    ASSERT_TRUE(report.seen);
    EXPECT_EQ(L"Add File: 2 of 3 files done, 1 refused.", report.summary);
    EXPECT_EQ(L"Refused:\r\n    n 2.txt (C:\\My Files): n 2.txt is held by another program\r\n\r\n"
              L"Done:\r\n    n1.txt (C:\\in)\r\n    n3.txt (C:\\in)\r\n",
              report.text);

    ExpectTheWindowBack();
    EXPECT_EQ((std::vector<std::wstring>{L"Web", L"Docs"}), ChildNames(top)) << "the siblings keep their order";
    HTREEITEM web = TreeView_GetSelection(Tree());
    EXPECT_TRUE(Expanded(web));
    EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"b.txt", L"Lib", L"n1.txt", L"n3.txt"}), ChildNames(web));
}

TEST_F(AddFilesTest, CancelStopsBeforeTheNextFileAndTheReportNamesWhatWasNotAdded) {
    vss.Fail(L"Add").On(L"$/Web").Once().Describe(L"n1.txt is not there");
    duringAdd = [this](HWND progress) {
        if (adds.size() == 2) fake::Press(progress, IDCANCEL);   // while the second file is added
    };
    Add(L"\"C:\\in\\n1.txt\" \"C:\\in\\n2.txt\" \"C:\\in\\n3.txt\" \"C:\\in\\n4.txt\"", [this] { ExpectReport(); });

    EXPECT_EQ((std::vector<std::wstring>{L"C:\\in\\n1.txt", L"C:\\in\\n2.txt"}), AddedPaths())
        << "the file being added when Cancel was pressed is finished, no other is begun";
    ASSERT_TRUE(report.seen);
    EXPECT_EQ(L"Add File stopped: 1 of 4 files done, 1 refused, 2 not run.", report.summary);
    EXPECT_EQ(L"Refused:\r\n    n1.txt (C:\\in): n1.txt is not there\r\n\r\n"
              L"Not run (stopped before them):\r\n    n3.txt (C:\\in)\r\n    n4.txt (C:\\in)\r\n\r\n"
              L"Done:\r\n    n2.txt (C:\\in)\r\n",
              report.text);
    ExpectTheWindowBack();
    EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"b.txt", L"Lib", L"n2.txt"}),
              ChildNames(TreeView_GetSelection(Tree())));
}

// One path, typed or chosen, is one file exactly as it stands (spaces and
// all), with the progress window shown for its call; its refusal is shown
// in the information box as a single add always did.
TEST_F(AddFilesTest, OnePathIsOneFileAsTypedAndItsRefusalIsShownInTheBox) {
    struct Case {
        const wchar_t* item;
        const wchar_t* added;     // the Add's local path
        const wchar_t* refusal;   // the server's description, or null
        std::vector<std::wstring> children;
    };
    const Case cases[] = {
        {L"C:\\My Files\\new file.txt", L"C:\\My Files\\new file.txt", nullptr,
         {L"a.txt", L"b.txt", L"Lib", L"new file.txt"}},
        {L"\"C:\\in\\quoted.txt\"", L"C:\\in\\quoted.txt", nullptr,
         {L"a.txt", L"b.txt", L"Lib", L"new file.txt", L"quoted.txt"}},
        {L"C:\\in\\refused.txt", L"C:\\in\\refused.txt", L"refused.txt is not there",
         {L"a.txt", L"b.txt", L"Lib", L"new file.txt", L"quoted.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fake::Utf8(c.item));
        vss.ClearCalls();
        vss.ClearFaults();
        adds.clear();
        if (c.refusal) vss.Fail(L"Add").On(L"$/Web").Describe(c.refusal);
        Add(c.item, [&] {
            if (c.refusal) driver.ExpectBox(L"Korvane", c.refusal);
        });
        EXPECT_EQ((std::vector<std::wstring>{c.added}), AddedPaths());
        ASSERT_EQ(1u, adds.size());
        EXPECT_FALSE(adds[0].operationShown) << "the operation dialog is gone before the call";
        EXPECT_TRUE(adds[0].mainPainted) << "the main window is painted where the dialog was";
        EXPECT_TRUE(adds[0].progressShown) << "the progress window is shown for the one call";
        EXPECT_EQ(L"Add File - $/Web", adds[0].title);
        EXPECT_EQ(c.added, adds[0].current);
        EXPECT_EQ(L"0 of 1 files", adds[0].counts);
        ExpectTheWindowBack();
        EXPECT_EQ(c.children, ChildNames(TreeView_GetSelection(Tree())));
    }
    for (const fake::SeenWindow& seen : driver.Seen())
        EXPECT_NE(L"Add File - Report", seen.caption) << "one file has no report of several";
}

// Closing the main window while files are added asks; Yes stops before the
// next file and closes without a report.
TEST_F(AddFilesTest, ClosingTheWindowAsksAndYesStopsBeforeTheNextFileAndCloses) {
    std::wstring question;
    duringAdd = [this](HWND) {
        if (adds.size() == 1) PostMessageW(dialog, WM_CLOSE, 0, 0);
    };
    Add(L"\"C:\\in\\n1.txt\" \"C:\\in\\n2.txt\" \"C:\\in\\n3.txt\"", [&] {
        driver.ExpectDialog(L"Korvane", [&question](HWND box) {
            question = fake::MessageBoxText(box);
            fake::Press(box, IDYES);
        });
    });
    Pump(nullptr, 100);
    EXPECT_EQ(L"Add File is still running. Stop it and close Korvane?", question);
    EXPECT_EQ((std::vector<std::wstring>{L"C:\\in\\n1.txt"}), AddedPaths());
    EXPECT_FALSE(IsWindow(dialog)) << "the window closed once the command stopped";
}

} // namespace
