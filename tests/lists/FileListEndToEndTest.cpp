// The Files and Checked Out windows on the real main window against the real
// stand-in server, on a demo database made by vssdb.exe: several files
// checked out with one comment, found in the checked-out list, checked in and
// undone from it, and the server's refusals in the report. With 300 more
// files, a check out of all of them from the Files window runs file by file
// with the main window answering, and Cancel stops it at the next file.
#include <windows.h>
#include <commctrl.h>
#include <algorithm>
#include <cwchar>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "lists/FileListWindow.h"
#include "operations/BatchReportDialogIds.h"
#include "tests/lists/FileListDriving.h"
#include "tests/operations/BatchReportReading.h"
#include "tests/operations/ProgressProbe.h"
#include "tests/operations/OperationDriving.h"
#include "tests/support/LocalFiles.h"
#include "tests/ui/DemoMainWindow.h"
#include "ui/MainDialogIds.h"

namespace {

using listtest::CellOf;
using listtest::ColumnOf;
using optest::Answer;
using optest::Shown;

class FileListEndToEndTest : public DemoMainWindowTest {
protected:
    void SetUp() override { MakeDemo(L"lists"); }
    void SelectNode(HTREEITEM node) {
        ASSERT_NE(nullptr, node);
        TreeView_SelectItem(Tree(), node);
        fake::PumpFor(20);
    }
    HWND OpenList(UINT command) {
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(command, 0), 0);
        // Ignored before anything is pumped: the driver closes windows it does not expect.
        FileListWindow* list = command == IDM_MAIN_CHECKEDOUT ? window->CheckedOutList() : window->FilesList();
        if (!list || !list->Handle()) return nullptr;
        driver.Ignore(list->Handle());
        fake::PumpFor(20);
        return list->Handle();
    }
    // Runs a list's command on the selected rows with `comment`; gives the
    // report's text, or "" when none came.
    std::wstring RunOnRows(HWND list, int id, const wchar_t* comment, bool reportExpected) {
        Shown shown;
        Answer answer;
        answer.comment = comment;
        optest::ExpectOperation(driver, shown, answer);
        std::wstring report;
        if (reportExpected) {
            driver.ExpectDialog(nullptr, [&report](HWND box) {
                report = fake::ItemText(box, IDC_BATCHREPORT_SUMMARY) + L"\n" + fake::ItemText(box, IDC_BATCHREPORT_TEXT);
                fake::Press(box, IDCANCEL);
            });
        }
        fake::Press(list, id);
        fake::PumpFor(50);
        EXPECT_EQ(0u, driver.Remaining()) << "an expected dialog did not come";
        lastItemText = shown.item;
        return report;
    }
    static std::vector<std::wstring> Sorted(std::vector<std::wstring> texts) {
        std::sort(texts.begin(), texts.end());
        return texts;
    }
    // The rows as "name by user: comment", sorted.
    std::vector<std::wstring> CheckedOutRows(HWND list) {
        std::vector<std::wstring> rows;
        for (int row = 0; row < listtest::RowCount(list); ++row)
            rows.push_back(CellOf(list, row, 0) + L" by " + CellOf(list, row, 1) + L": " + CellOf(list, row, 4));
        return Sorted(rows);
    }

    std::wstring lastItemText;
};

TEST_F(FileListEndToEndTest, SeveralFilesCheckedOutInFilesAreCheckedInAndUndoneFromCheckedOut) {
    StartWindow();
    HTREEITEM sourceNode = TreeView_GetSelection(Tree());
    ASSERT_EQ(L"$/Korvane/Source", PathOf(sourceNode));
    const std::wstring me = fake::ItemText(dialog, IDC_MAIN_USERNAME);
    ASSERT_FALSE(me.empty());

    // Files of Source: all three out with one comment; Alice has MainDialog.h.
    HWND files = OpenList(IDM_MAIN_FILES);
    ASSERT_NE(nullptr, files);
    EXPECT_EQ(L"Files - $/Korvane/Source", fake::WindowText(files));
    ASSERT_EQ((std::vector<std::wstring>{L"main.cpp", L"MainDialog.cpp", L"MainDialog.h"}), ColumnOf(files, 0));
    EXPECT_EQ(L"Alice", CellOf(files, 2, 3));
    listtest::SelectRows(files, {L"main.cpp", L"MainDialog.cpp", L"MainDialog.h"});
    std::wstring report = RunOnRows(files, IDC_FILELIST_CHECKOUT, L"A working day", true);
    EXPECT_EQ(L"main.cpp, MainDialog.cpp, MainDialog.h (3 files)", lastItemText);
    EXPECT_NE(std::wstring::npos, report.find(L"Check Out: 2 of 3 files done, 1 refused.")) << fake::Utf8(report);
    EXPECT_NE(std::wstring::npos, report.find(L"MainDialog.h ($/Korvane/Source): ")) << fake::Utf8(report);
    EXPECT_NE(std::wstring::npos, report.find(L"Alice")) << "the server's reason names who has it: " << fake::Utf8(report);
    EXPECT_EQ((std::vector<std::wstring>{L"Checked out to me", L"Checked out to me", L"Checked out"}),
              ColumnOf(files, 2));

    // Files of Views: both out with another comment, no refusal, no report.
    sourceNode = TreeView_GetSelection(Tree());
    ASSERT_EQ(L"$/Korvane/Source", PathOf(sourceNode));
    TreeView_Expand(Tree(), sourceNode, TVE_EXPAND);
    fake::PumpFor(20);
    HTREEITEM viewsNode = Child(sourceNode, L"$/Korvane/Source/Views");
    if (!viewsNode) {
        for (HTREEITEM node = TreeView_GetChild(Tree(), sourceNode); node; node = TreeView_GetNextSibling(Tree(), node))
            ADD_FAILURE() << fake::Utf8(PathOf(node));
    }
    SelectNode(viewsNode);
    EXPECT_EQ(files, OpenList(IDM_MAIN_FILES));
    EXPECT_EQ(L"Files - $/Korvane/Source/Views", fake::WindowText(files));
    listtest::SelectRows(files, {L"HistoryList.cpp", L"ProjectTree.cpp"});
    EXPECT_EQ(L"", RunOnRows(files, IDC_FILELIST_CHECKOUT, L"Tree and history", false));

    // Checked Out of $/Korvane: the four of mine and Alice's, each with its comment.
    HTREEITEM korvaneNode = TreeView_GetParent(Tree(), sourceNode);
    ASSERT_EQ(L"$/Korvane", PathOf(korvaneNode));
    SelectNode(korvaneNode);
    HWND checkedOut = OpenList(IDM_MAIN_CHECKEDOUT);
    ASSERT_NE(nullptr, checkedOut);
    EXPECT_EQ(L"Checked Out - $/Korvane", fake::WindowText(checkedOut));
    EXPECT_EQ(Sorted({
                  L"HistoryList.cpp by " + me + L": Tree and history",
                  L"main.cpp by " + me + L": A working day",
                  L"MainDialog.cpp by " + me + L": A working day",
                  L"MainDialog.h by Alice: Adding the login command",
                  L"ProjectTree.cpp by " + me + L": Tree and history",
              }),
              CheckedOutRows(checkedOut));
    listtest::ClickCheckBox(checkedOut, IDC_FILELIST_ONLYMINE);
    EXPECT_EQ(4, listtest::RowCount(checkedOut));

    // Show Differences of one row: its file's local copy against its latest version.
    listtest::SelectRows(checkedOut, {L"MainDialog.cpp"});
    fake::Press(checkedOut, IDC_FILELIST_DIFFERENCES);
    HWND differences = nullptr;
    EXPECT_TRUE(fake::PumpUntil(
        [&] {
            differences = fake::ThreadWindow(L"KorvaneDifferences", L"Differences - $/Korvane/Source/MainDialog.cpp");
            return differences != nullptr;
        },
        30000));
    if (differences) {
        EXPECT_EQ(dialog, GetWindow(differences, GW_OWNER));
        DestroyWindow(differences);
    }

    // Check in two with one comment (their working copies changed first).
    ASSERT_TRUE(testing_support::WriteFileBytes(folder + L"\\work\\Korvane\\Source\\main.cpp", "int main() { return 3; }\r\n"));
    listtest::SelectRows(checkedOut, {L"main.cpp", L"ProjectTree.cpp"});
    EXPECT_EQ(L"", RunOnRows(checkedOut, IDC_FILELIST_CHECKIN, L"End of the day", false));
    EXPECT_EQ(L"main.cpp, ProjectTree.cpp (2 files)", lastItemText);
    // Undo one.
    listtest::SelectRows(checkedOut, {L"HistoryList.cpp"});
    Shown undo;
    optest::ExpectOperation(driver, undo, Answer{});
    fake::Press(checkedOut, IDC_FILELIST_UNDOCHECKOUT);
    fake::PumpFor(50);
    EXPECT_EQ(L"HistoryList.cpp", undo.item) << "one file: the dialog as for the tree's";

    listtest::ClickCheckBox(checkedOut, IDC_FILELIST_ONLYMINE);   // everyone's again
    EXPECT_EQ(Sorted({
                  L"MainDialog.cpp by " + me + L": A working day",
                  L"MainDialog.h by Alice: Adding the login command",
              }),
              CheckedOutRows(checkedOut));

    // A check-in of Alice's file is refused with the server's reason.
    listtest::SelectRows(checkedOut, {L"MainDialog.cpp", L"MainDialog.h"});
    report = RunOnRows(checkedOut, IDC_FILELIST_CHECKIN, L"Not mine", true);
    EXPECT_NE(std::wstring::npos, report.find(L"Check In: 1 of 2 files done, 1 refused.")) << fake::Utf8(report);
    EXPECT_NE(std::wstring::npos, report.find(L"MainDialog.h ($/Korvane/Source): ")) << fake::Utf8(report);
    EXPECT_EQ((std::vector<std::wstring>{L"MainDialog.h by Alice: Adding the login command"}), CheckedOutRows(checkedOut));

    // The main window shows the new state: main.cpp has its new version with the comment.
    HTREEITEM mainNode = Child(sourceNode, L"$/Korvane/Source/main.cpp");
    SelectNode(mainNode);
    EXPECT_EQ(L"VSSFILE_NOTCHECKEDOUT", fake::ItemText(dialog, IDC_MAIN_CHECKOUT_STATUS));
    EXPECT_EQ(L"End of the day", fake::ItemText(dialog, IDC_MAIN_COMMENT));
    for (const fake::SeenWindow& seen : driver.Seen()) EXPECT_FALSE(seen.messageBox) << fake::Utf8(seen.text);
}

// $/Korvane/Source with 300 more files.
class LongFileListEndToEndTest : public FileListEndToEndTest {
protected:
    static constexpr int kFiles = 300;
    static std::wstring NameOf(int i) { return L"f" + std::to_wstring(1000 + i) + L".txt"; }
    void SetUp() override {
        MakeDemo(L"longlists");
        if (HasFatalFailure()) return;
        const std::wstring import = folder + L"\\import";
        ASSERT_TRUE(CreateDirectoryW(import.c_str(), nullptr));
        for (int i = 0; i < kFiles; ++i)
            ASSERT_TRUE(testing_support::WriteFileBytes(import + L"\\" + NameOf(i), "file " + std::to_string(i)));
        ASSERT_EQ(0, testsupport::RunProgram(L"vssdb.exe import \"" + folder + L"\\srcsafe.ini\" \"" + import +
                                             L"\" $/Korvane/Source"));
    }
};

TEST_F(LongFileListEndToEndTest, CheckOutOfManyRowsAnswersThroughoutAndCancelStopsAtTheNextFile) {
    StartWindow();
    if (HasFatalFailure()) return;
    ASSERT_EQ(L"$/Korvane/Source", PathOf(TreeView_GetSelection(Tree())));
    HWND files = OpenList(IDM_MAIN_FILES);
    ASSERT_NE(nullptr, files);
    std::vector<std::wstring> names;
    for (int i = 0; i < kFiles; ++i) names.push_back(NameOf(i));
    listtest::SelectRows(files, names);
    ASSERT_EQ(static_cast<size_t>(kFiles), listtest::SelectedNames(files).size());

    struct Probe : optest::CancellingProbe {
        HWND list = nullptr;
        bool listOff = false, mainOff = false;
        unsigned bytes = 0;   // as the details line last counted them
        void Look(HWND progress) override {
            wchar_t details[128] = L"";
            GetDlgItemTextW(progress, tk::ProgressWindow::kDetailsId, details, 128);
            unsigned counted = 0;
            if (swscanf(details, L"%u bytes", &counted) == 1 && counted > bytes) bytes = counted;
            listOff = listOff || !IsWindowEnabled(listtest::ListOf(list));
            mainOff = mainOff || !IsWindowEnabled(GetDlgItem(main, IDC_MAIN_TREE));
            CancellingProbe::Look(progress);
        }
    } probe;
    probe.list = files;
    probe.after = 100;
    Shown shown;
    Answer answer;
    answer.comment = L"Many at once";
    optest::ExpectOperation(driver, shown, answer);
    std::wstring report;
    driver.ExpectDialog(nullptr, [&report](HWND box) {
        report = fake::ItemText(box, IDC_BATCHREPORT_SUMMARY) + L"\n" + fake::ItemText(box, IDC_BATCHREPORT_TEXT);
        fake::Press(box, IDCANCEL);
    });
    ASSERT_TRUE(probe.Start(dialog));
    fake::Press(files, IDC_FILELIST_CHECKOUT);
    probe.Finish();
    fake::PumpFor(50);
    EXPECT_EQ(0u, driver.Remaining()) << "an expected dialog did not come";

    ASSERT_TRUE(probe.acted) << "the probe never pressed Cancel";
    EXPECT_EQ(L"f1000.txt, f1001.txt, f1002.txt, ... (300 files)", shown.item);
    EXPECT_EQ(L"Check Out - f1000.txt, f1001.txt, f1002.txt, ... (300 files)", probe.title);
    EXPECT_EQ(files, probe.owner) << "the progress window is the list window's";
    EXPECT_TRUE(probe.listOff && probe.mainOff) << "both windows' controls are off while it runs";
    // Each copy is "file N", 6 to 8 bytes: the line counts those written. It
    // is redrawn at most every 100 ms, so it may lag the files done.
    EXPECT_GT(probe.bytes, 0u) << "the bytes of the copies written show";
    EXPECT_LE(probe.bytes, 8u * kFiles);
    RecordProperty("longest_unanswered_ms", static_cast<int>(probe.longestMs));
    EXPECT_GE(probe.answered, 5) << "the main window answered between files (late: " << probe.late << ", longest "
                                 << probe.longestMs << " ms)";
    EXPECT_EQ(nullptr, fake::ThreadWindow(L"KorvaneProgress"));
    EXPECT_TRUE(IsWindowEnabled(listtest::ListOf(files))) << "the controls are back";

    int done = -1, total = -1, notRun = -1;
    ASSERT_EQ(3, swscanf(report.c_str(), L"Check Out stopped: %d of %d files done, %d not run.", &done, &total,
                         &notRun))
        << fake::Utf8(report);
    EXPECT_EQ(kFiles, total);
    EXPECT_GE(done, 100);
    EXPECT_GE(notRun, 1) << "Cancel stopped it before the end";
    const std::set<std::wstring> doneNames = optest::SectionNames(report, L"Done:");
    const std::set<std::wstring> notRunNames = optest::SectionNames(report, L"Not run (stopped before them):");
    EXPECT_EQ(static_cast<size_t>(done), doneNames.size());
    EXPECT_EQ(static_cast<size_t>(notRun), notRunNames.size());
    // The list, read again, shows the state the report gives for each row.
    int rows = 0;
    for (int row = 0; row < listtest::RowCount(files); ++row) {
        const std::wstring name = CellOf(files, row, 0);
        if (name[0] != L'f') continue;
        ++rows;
        const std::wstring status = CellOf(files, row, 2);
        if (doneNames.count(name)) EXPECT_EQ(L"Checked out to me", status) << fake::Utf8(name);
        else EXPECT_TRUE(notRunNames.count(name) && status.empty()) << fake::Utf8(name + L": " + status);
    }
    EXPECT_EQ(kFiles, rows);
}

} // namespace
