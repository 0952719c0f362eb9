// The item commands on the real main window against the real stand-in
// server, on a demo database made by vssdb.exe: check out, check in, the new
// version in the history, get of version 1 onto the disk, add file and new
// project in the tree.
#include <windows.h>
#include <commctrl.h>
#include <cstring>
#include <set>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "tests/operations/BatchReportReading.h"
#include "tests/operations/LocalCopyDriving.h"
#include "tests/support/LocalFiles.h"
#include "tests/ui/DemoMainWindow.h"
#include "operations/BatchReportDialogIds.h"
#include "operations/LocalCopyQuestion.h"
#include "operations/OperationDialogIds.h"
#include "ui/MainDialogIds.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::SamePath;
using testing_support::WriteFileBytes;

using fake::ItemText;
using optest::Answer;
using optest::Shown;


// Plays command sequences through the main window: select a node, press a button, let a prepared
// answer fill the dialog, then read the outcome from the tree, the details, the history list and
// the disk. SetUp makes only the demo database, so that a test decides for itself what is on disk
// before StartWindow. Expected dialogs are queued on the driver before the press that raises them,
// in the order they come. Several tests end by going through the windows the driver saw and fail
// on a message box.
class ItemCommandsEndToEndTest : public DemoMainWindowTest {
protected:
    void SetUp() override { MakeDemo(L"ops"); }

    void MakeWorkFolders() {
        // Parents come first, because CreateDirectoryW makes one level at a time. Its result is
        // ignored, so folders that already exist do no harm.
        for (const wchar_t* part : {L"\\work", L"\\work\\Korvane", L"\\work\\Korvane\\Source"})
            CreateDirectoryW((folder + part).c_str(), nullptr);
    }
    // Expects the report of a command on several files and keeps its summary and text.
    void ExpectReport(const wchar_t* caption, std::wstring& report) {
        // The handler keeps a reference to `report` and fills it only when the box appears, so the
        // caller's string must outlive the command. Summary, newline, text is the form that
        // SectionNames and the searches in the tests read.
        driver.ExpectDialog(caption, [&report](HWND box) {
            report = ItemText(box, IDC_BATCHREPORT_SUMMARY) + L"\n" + ItemText(box, IDC_BATCHREPORT_TEXT);
            fake::Press(box, IDCANCEL);
        });
    }
    // The check-out state the details show for `spec`.
    std::wstring StatusOf(const wchar_t* spec) {
        // Moves the tree's selection to `spec`, since the details follow it. Checks on the current
        // selection therefore belong before this call.
        Select(spec);
        return ItemText(dialog, IDC_MAIN_CHECKOUT_STATUS);
    }
    static bool Writable(const std::wstring& path) {
        // A file that is missing or cannot be queried counts as not writable.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY);
    }
};

// One long sequence in which each step starts from what the one before left behind: the check in
// needs the check out, the get needs the loaded history, and the new project is looked for beside
// the file added before it. A step cannot be moved or dropped without adjusting those after it.
TEST_F(ItemCommandsEndToEndTest, CheckOutCheckInGetAddAndNewProjectOnADemoDatabase) {
    StartWindow();
    HTREEITEM sourceNode = TreeView_GetSelection(Tree());
    ASSERT_EQ(L"$/Korvane/Source", PathOf(sourceNode));
    HTREEITEM mainNode = Child(sourceNode, L"$/Korvane/Source/main.cpp");
    ASSERT_NE(nullptr, mainNode);
    TreeView_SelectItem(Tree(), mainNode);
    fake::PumpFor(20);
    ASSERT_EQ(L"$/Korvane/Source/main.cpp", ItemText(dialog, IDC_MAIN_SSPATH));
    // The base for the later checks: the check in must raise it by exactly one, in the details and
    // in the history's first row.
    const long versionBefore = std::stol(ItemText(dialog, IDC_MAIN_VERSION));
    const std::wstring local = source + L"\\main.cpp";

    // Check out: the server writes the working copy.
    Answer checkOut;
    checkOut.comment = L"Trying the operations";
    Run(IDC_MAIN_CHECKOUT, checkOut);
    // The tree's picture and the status text must tell the same story: picture 3 goes with checked
    // out by this user, picture 2 with not checked out.
    EXPECT_EQ(3, Picture(mainNode));
    EXPECT_EQ(L"VSSFILE_CHECKEDOUT_ME", ItemText(dialog, IDC_MAIN_CHECKOUT_STATUS));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_CHECKIN)));
    const std::string latest = ReadFileBytes(local);
    // ReadFileBytes gives this text for a file that is not there, so it has to be ruled out before
    // the content is built upon.
    ASSERT_NE("(missing)", latest) << "the check out wrote no working copy";

    // Check in a change with a comment.
    ASSERT_TRUE(WriteFileBytes(local, latest + "// Checked in from Korvane.\r\n"));
    Answer checkIn;
    checkIn.comment = L"Checked in from Korvane";
    Run(IDC_MAIN_CHECKIN, checkIn);
    EXPECT_EQ(2, Picture(mainNode));
    EXPECT_EQ(L"VSSFILE_NOTCHECKEDOUT", ItemText(dialog, IDC_MAIN_CHECKOUT_STATUS));
    EXPECT_EQ(std::to_wstring(versionBefore + 1), ItemText(dialog, IDC_MAIN_VERSION));
    EXPECT_EQ(L"Checked in from Korvane", ItemText(dialog, IDC_MAIN_COMMENT));

    // The history shows the new version first.
    PressButton(IDC_MAIN_LOADHISTORY);
    const int rows = ListView_GetItemCount(History());
    // Version 1 and the version just checked in make at least two rows.
    ASSERT_GE(rows, 2);
    EXPECT_EQ(std::to_wstring(versionBefore + 1), Cell(0, 0));
    EXPECT_EQ(ItemText(dialog, IDC_MAIN_USERNAME), Cell(0, 1));

    // Get version 1 (the oldest row) into the working folder.
    int oldest = -1;
    // The row is looked up by its version text, so nothing here depends on how many versions the
    // demo has.
    for (int row = 0; row < rows; ++row)
        if (Cell(row, 0) == L"1") oldest = row;
    ASSERT_GE(oldest, 0);
    ListView_SetItemState(History(), oldest, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // Lets the window handle the change of selection before the Get button's state is read.
    fake::PumpFor(20);
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_GET)));
    Shown get = Run(IDC_MAIN_GET, Answer{});
    EXPECT_EQ(L"Retrieve main.cpp to:", get.prompt);
    EXPECT_TRUE(SamePath(local, get.item)) << fake::Utf8(get.item);
    // These are the bytes of version 1, without the line checked in above, so the get used the
    // selected row and not the latest version.
    EXPECT_EQ("int main()\r\n{\r\n    return 0;\r\n}\r\n", ReadFileBytes(local));
    EXPECT_EQ(2, Picture(mainNode)) << "get refreshes nothing";

    // Add a file to Source: the project's node stays in its place, showing it.
    const std::vector<std::wstring> korvaneBefore = ChildNames(TreeView_GetParent(Tree(), sourceNode));
    TreeView_SelectItem(Tree(), sourceNode);
    fake::PumpFor(20);
    const std::wstring added = source + L"\\Operations.txt";
    ASSERT_TRUE(WriteFileBytes(added, "Check out, check in, get.\r\n"));
    Answer add;
    add.item = added.c_str();
    add.comment = L"Notes";
    Run(IDC_MAIN_ADDFILE, add);
    // The nodes are taken anew from the selection, as the add may have replaced the ones held so
    // far; an old handle must not be used from here on.
    HTREEITEM korvane = TreeView_GetParent(Tree(), TreeView_GetSelection(Tree()));
    sourceNode = TreeView_GetSelection(Tree());
    ASSERT_EQ(L"$/Korvane/Source", PathOf(sourceNode));
    EXPECT_EQ(L"$/Korvane", PathOf(korvane));
    EXPECT_EQ(korvaneBefore, ChildNames(korvane));
    EXPECT_NE(nullptr, Child(sourceNode, L"$/Korvane/Source/Operations.txt"));

    // A new sub-project under Source: expanded with it shown.
    Answer newProject;
    // For a new project the field holds a bare name, not a path; the project is made below the
    // selected one.
    newProject.item = L"Dialogs";
    newProject.comment = L"The dialogs";
    Run(IDC_MAIN_NEWPROJECT, newProject);
    sourceNode = TreeView_GetSelection(Tree());
    ASSERT_EQ(L"$/Korvane/Source", PathOf(sourceNode));
    EXPECT_TRUE(TreeView_GetItemState(Tree(), sourceNode, TVIS_EXPANDED) & TVIS_EXPANDED);
    HTREEITEM dialogs = Child(sourceNode, L"$/Korvane/Source/Dialogs");
    ASSERT_NE(nullptr, dialogs);
    // Picture 0 is the one for a project, unlike the 2 and 3 seen on the file above.
    EXPECT_EQ(0, Picture(dialogs));
    // The file added in the step before must survive this refresh of the same node.
    EXPECT_NE(nullptr, Child(sourceNode, L"$/Korvane/Source/Operations.txt"));

    // Only the operation dialogs came: no failure was reported.
    for (const fake::SeenWindow& seen : driver.Seen()) EXPECT_FALSE(seen.messageBox) << fake::Utf8(seen.text);
}

// A large file added under a top-level project shows under it at once; the
// top's children keep their order and the expanded ones stay expanded.
TEST_F(ItemCommandsEndToEndTest, AddFileShowsTheNewFileAndLeavesTheRestOfTheTreeAsItWas) {
    StartWindow();
    HTREEITEM top = TreeView_GetRoot(Tree());
    // Fixes the starting order, so that the same comparison after the add proves that nothing
    // moved.
    ASSERT_EQ((std::vector<std::wstring>{L"Korvane", L"Web"}), ChildNames(top));
    Expand(L"$/Web");
    Expand(L"$/Korvane/Source");
    // Selected last, because the add works on the selected project; the two expansions before it
    // are the state that must survive.
    Select(L"$/Korvane");
    HTREEITEM korvane = TreeView_GetSelection(Tree());
    ASSERT_TRUE(Expanded(korvane));
    ASSERT_TRUE(Expanded(Find(L"$/Korvane/Source")));
    // The expected children after the add: the old ones in their order, then the new file at the
    // end.
    std::vector<std::wstring> korvaneAfter = ChildNames(korvane);
    korvaneAfter.push_back(L"Big.bin");

    const std::wstring added = folder + L"\\Big.bin";
    // Eight times 1024 times 1024 bytes, 8 MiB, of one repeated letter.
    std::string content(8 * 1024 * 1024, 'k');
    ASSERT_TRUE(WriteFileBytes(added, content));
    Answer add;
    add.item = added.c_str();
    Run(IDC_MAIN_ADDFILE, add);

    EXPECT_EQ((std::vector<std::wstring>{L"Korvane", L"Web"}), ChildNames(top));
    EXPECT_EQ(L"$/Korvane", SelectedPath());
    // Read again from the selection, since the handle from before the add may no longer be valid.
    korvane = TreeView_GetSelection(Tree());
    EXPECT_TRUE(Expanded(korvane));
    HTREEITEM big = Child(korvane, L"$/Korvane/Big.bin");
    ASSERT_NE(nullptr, big) << "the new file is not listed";
    RECT shownAt = {};
    // TVM_GETITEMRECT expects the item's handle in the first bytes of the rectangle it is to fill.
    // The message returns FALSE for an item that has no place on show, such as one below a
    // collapsed parent, which tells "listed" from "shown".
    std::memcpy(&shownAt, &big, sizeof(big));
    EXPECT_TRUE(SendMessageW(Tree(), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&shownAt)))
        << "the new file is listed but not shown";
    EXPECT_EQ(korvaneAfter, ChildNames(korvane));
    // Both nodes are looked up by path again and not through handles kept from before the add.
    EXPECT_TRUE(Expanded(Find(L"$/Web"))) << "an expanded sibling collapsed";
    EXPECT_TRUE(Expanded(Find(L"$/Korvane/Source"))) << "an expanded child collapsed";
    for (const fake::SeenWindow& seen : driver.Seen()) EXPECT_FALSE(seen.messageBox) << fake::Utf8(seen.text);
}

// Three files chosen at once in the file dialog are added, each with its own
// call, and show under the project; its expanded sibling stays expanded.
TEST_F(ItemCommandsEndToEndTest, AddFileOfThreeFilesChosenTogetherShowsThemInTheTree) {
    for (const wchar_t* part : {L"\\work", L"\\work\\Korvane", L"\\work\\Korvane\\Source"})
        CreateDirectoryW((folder + part).c_str(), nullptr);
    const std::wstring names[] = {L"one.txt", L"two words.txt", L"three.bin"};
    // The files must be on disk before the file dialog is asked for them. Each holds its own name,
    // so no two have the same content.
    for (const std::wstring& name : names)
        ASSERT_TRUE(WriteFileBytes(source + L"\\" + name, "the file " + fake::Utf8(name) + "\r\n"));
    StartWindow();
    Expand(L"$/Web");
    Select(L"$/Korvane/Source");
    // The children before the add, checked at the end against the list that includes the three new
    // files.
    const std::vector<std::wstring> sourceBefore = ChildNames(TreeView_GetSelection(Tree()));
    std::wstring chosen;
    // The two expectations nest: pressing Browse in this handler raises the file dialog, which the
    // second one answers while this handler is still waiting in Press.
    driver.ExpectDialog(L"Dialog", [&](HWND operation) {
        fake::Press(operation, IDC_OPERATION_BROWSE);   // the file dialog, answered below
        // The file dialog has closed by now, so the field already holds the chosen paths. It is
        // read before OK, as the operation dialog is gone afterwards.
        chosen = fake::ItemText(operation, IDC_OPERATION_ITEM);
        SetDlgItemTextW(operation, IDC_OPERATION_COMMENT, L"three at once");
        fake::Press(operation, IDOK);
    });
    driver.ExpectDialog(nullptr, [](HWND chooser) {
        // Bare names, quoted and separated by blanks; the paths expected below show that they were
        // resolved in the Source working folder.
        fake::FileDialogChoose(chooser, L"\"one.txt\" \"two words.txt\" \"three.bin\"");
    });
    PressButton(IDC_MAIN_ADDFILE);

    const std::wstring quoted =
        L"\"" + source + L"\\one.txt\" \"" + source + L"\\two words.txt\" \"" + source + L"\\three.bin\"";
    // Compared without regard to case, as Windows treats paths. The order of the three must still
    // be the one typed.
    EXPECT_EQ(0, _wcsicmp(quoted.c_str(), chosen.c_str())) << fake::Utf8(chosen);
    HTREEITEM sourceNode = TreeView_GetSelection(Tree());
    ASSERT_EQ(L"$/Korvane/Source", PathOf(sourceNode));
    EXPECT_TRUE(Expanded(sourceNode));
    // The server lists a project's files by name.
    EXPECT_EQ((std::vector<std::wstring>{L"Operations", L"Views", L"main.cpp", L"MainDialog.cpp", L"MainDialog.h",
                                         L"one.txt", L"three.bin", L"two words.txt"}),
              ChildNames(sourceNode));
    // The same five entries open the list above, in the same order. The new names follow them
    // because "one", "three" and "two" sort after "MainDialog.h", which puts three.bin before two
    // words.txt although it was chosen last.
    EXPECT_EQ((std::vector<std::wstring>{L"Operations", L"Views", L"main.cpp", L"MainDialog.cpp", L"MainDialog.h"}),
              sourceBefore);
    EXPECT_TRUE(Expanded(Find(L"$/Web"))) << "an expanded project elsewhere collapsed";
    // The server holds each file, with its content and the comment.
    for (const std::wstring& name : names) {
        SCOPED_TRACE(fake::Utf8(name));
        HTREEITEM node = Child(sourceNode, L"$/Korvane/Source/" + name);
        ASSERT_NE(nullptr, node);
        TreeView_SelectItem(Tree(), node);
        fake::PumpFor(20);
        // Each file has a first version of its own, and the comment typed once in the dialog is on
        // all three.
        EXPECT_EQ(L"1", ItemText(dialog, IDC_MAIN_VERSION));
        EXPECT_EQ(L"three at once", ItemText(dialog, IDC_MAIN_COMMENT));
    }
    for (const fake::SeenWindow& seen : driver.Seen()) EXPECT_FALSE(seen.messageBox) << fake::Utf8(seen.text);
}

// A check out refused because a writable local copy differs asks what to do
// with it (the server's status says so) and calls again with the flag
// chosen; Cancel leaves everything as it was.
TEST_F(ItemCommandsEndToEndTest, ACheckOutOverAChangedWritableCopyAsksWhetherToReplaceIt) {
    StartWindow();
    Select(L"$/Korvane/Source/main.cpp");
    const std::wstring local = source + L"\\main.cpp";
    const std::string edit = "// edited here, never checked out\r\n";
    // A local copy can only be planted once its folder exists, so the folders are made by hand
    // before the loop.
    for (const wchar_t* part : {L"\\work", L"\\work\\Korvane", L"\\work\\Korvane\\Source"})
        CreateDirectoryW((folder + part).c_str(), nullptr);
    struct Case {
        int button;
        bool checkedOut;
        bool editKept;
    };
    // Cancel changes nothing on the server, and the other two cases are undone at the end of their
    // round, so each case starts with the file not checked out.
    const Case cases[] = {
        {IDCANCEL, false, true},
        {IDC_LOCALCOPY_KEEP, true, true},
        {IDC_LOCALCOPY_REPLACE, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Written afresh in each round, because Replace has overwritten the edit by the end of its
        // own.
        ASSERT_TRUE(WriteFileBytes(local, edit));   // writable
        std::vector<std::wstring> buttons;
        Answer checkOut;
        checkOut.comment = L"over a local edit";
        Shown shown;
        // Queued in the order the windows come: the operation dialog first, then the question that
        // follows the refusal.
        optest::ExpectOperation(driver, shown, checkOut);
        driver.ExpectDialog(L"Korvane", [&](HWND box) {
            // The captions are read before the press, since the box and its buttons are gone after
            // it.
            for (int id : {IDC_LOCALCOPY_REPLACE, IDC_LOCALCOPY_KEEP, IDCANCEL})
                buttons.push_back(fake::WindowText(GetDlgItem(box, id)));
            fake::Press(box, c.button);
        });
        PressButton(IDC_MAIN_CHECKOUT);
        EXPECT_EQ((std::vector<std::wstring>{L"Replace the local copy", L"Keep the local copy", L"Cancel"}), buttons);
        EXPECT_EQ(c.checkedOut ? L"VSSFILE_CHECKEDOUT_ME" : L"VSSFILE_NOTCHECKEDOUT",
                  ItemText(dialog, IDC_MAIN_CHECKOUT_STATUS));
        EXPECT_EQ(c.checkedOut ? 3 : 2, Picture(TreeView_GetSelection(Tree())));
        // Cancel and Keep must leave the edit byte for byte. For Replace it is enough that the
        // edit is gone; what replaced it is not compared.
        const std::string now = ReadFileBytes(local);
        if (c.editKept) EXPECT_EQ(edit, now);
        else EXPECT_NE(edit, now);
        // After Cancel there is no check out to undo.
        if (!c.checkedOut) continue;
        // Back to not checked out, the local file left alone.
        Answer undo;
        // With this flag the undo leaves the local file alone, so it does not write a copy of its
        // own over it.
        undo.tick = {L"VSSFLAG_REPSKIP"};
        Run(IDC_MAIN_UNDOCHECKOUT, undo);
        ASSERT_EQ(L"VSSFILE_NOTCHECKEDOUT", ItemText(dialog, IDC_MAIN_CHECKOUT_STATUS));
        // Clears a read-only mark, which would make the next round's write fail, and with it the
        // premise of a writable copy.
        SetFileAttributesW(local.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    for (const fake::SeenWindow& seen : driver.Seen()) EXPECT_FALSE(seen.messageBox) << fake::Utf8(seen.text);
}

// A project's check out asks about the first writable copy that differs,
// over the progress window while the main window's controls stay off;
// Replace with "Do the same for the other files" ticked replaces that copy
// and the next such one without asking again, and checks both out. Alice's
// file is refused as before.
TEST_F(ItemCommandsEndToEndTest, AProjectsCheckOutAsksOnceAboutChangedCopiesWithTheBoxTickedAndReplacesThem) {
    StartWindow();
    ASSERT_EQ(L"$/Korvane/Source", SelectedPath());
    MakeWorkFolders();
    const std::string edit = "// edited here, never checked out\r\n";
    // Two of the project's three files get a changed copy. MainDialog.h gets none, so its refusal
    // has nothing to do with a local copy.
    const std::wstring changed[] = {source + L"\\main.cpp", source + L"\\MainDialog.cpp"};
    for (const std::wstring& copy : changed) ASSERT_TRUE(WriteFileBytes(copy, edit));   // writable

    optest::Shown shown;
    // Three windows are queued in the order they come: the operation dialog, a single question for
    // the two changed copies, and the report.
    optest::ExpectOperation(driver, shown, Answer{});
    std::vector<optest::LocalCopyAsked> asked;
    HWND progress = nullptr, progressOwner = nullptr;
    bool controlsOff = false;
    // This runs while the question is open. The progress window and the disabled controls exist
    // only during the command, so they are recorded here and checked afterwards.
    optest::ExpectLocalCopyQuestion(driver, asked, IDC_LOCALCOPY_REPLACE, true, [&](HWND) {
        progress = fake::ThreadWindow(L"KorvaneProgress");
        progressOwner = GetWindow(progress, GW_OWNER);
        controlsOff = !IsWindowEnabled(Tree()) && !IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_CHECKOUT));
    });
    std::wstring report;
    ExpectReport(L"Check Out - Report", report);
    PressButton(IDC_MAIN_CHECKOUT);

    ASSERT_EQ(1u, asked.size()) << "the second changed copy was not asked about";
    const optest::LocalCopyAsked& question = asked.front();
    ASSERT_NE(nullptr, progress);
    EXPECT_EQ(progress, question.owner) << "owned by the progress window";
    EXPECT_EQ(dialog, progressOwner);
    // A disabled owner is what makes the question modal to the progress window.
    EXPECT_FALSE(question.ownerEnabled);
    EXPECT_TRUE(controlsOff) << "the main window's controls stay off during the question";
    EXPECT_EQ((std::vector<std::wstring>{L"Replace the local copy", L"Keep the local copy", L"Cancel"}),
              question.buttons);
    EXPECT_TRUE(question.forTheRestShown);
    EXPECT_FALSE(question.forTheRestTicked) << "unticked at first";
    EXPECT_TRUE(optest::Mentions(question, L" is a writable copy that differs from "));

    // Two done and one refused account for all three files. The summary is searched for, as the
    // report goes on with its sections.
    EXPECT_NE(std::wstring::npos, report.find(L"Check Out: 2 of 3 files done, 1 refused.")) << fake::Utf8(report);
    // Names are compared as sets, so the order of the lines within a section does not matter.
    EXPECT_EQ((std::set<std::wstring>{L"main.cpp", L"MainDialog.cpp"}), optest::SectionNames(report, L"Done:"))
        << fake::Utf8(report);
    EXPECT_EQ((std::set<std::wstring>{L"MainDialog.h"}), optest::SectionNames(report, L"Refused:"));
    for (const std::wstring& copy : changed) {
        SCOPED_TRACE(fake::Utf8(copy));
        const std::string now = ReadFileBytes(copy);
        // The next check is needed as well: a copy that had merely been deleted would also differ
        // from the edit.
        EXPECT_NE(edit, now) << "replaced";
        EXPECT_NE("(missing)", now);
        EXPECT_TRUE(Writable(copy)) << "checked out";
    }
    EXPECT_EQ(nullptr, fake::ThreadWindow(L"KorvaneProgress"));
    EXPECT_TRUE(IsWindowEnabled(Tree())) << "the controls are back";
    // The server's view comes last, because StatusOf moves the selection.
    EXPECT_EQ(L"VSSFILE_CHECKEDOUT_ME", StatusOf(L"$/Korvane/Source/main.cpp"));
    EXPECT_EQ(L"VSSFILE_CHECKEDOUT_ME", StatusOf(L"$/Korvane/Source/MainDialog.cpp"));
}

// Cancel in the question stops a project's check out at that file, as the
// progress window's Cancel would: the file before it stays checked out, it
// and the one after are reported not run, its copy left as it was.
TEST_F(ItemCommandsEndToEndTest, CancelInAProjectsCheckOutQuestionStopsAtThatFileAndTheRestAreNotRun) {
    StartWindow();
    ASSERT_EQ(L"$/Korvane/Source", SelectedPath());
    MakeWorkFolders();
    const std::string edit = "// edited here, never checked out\r\n";
    const std::wstring changed = source + L"\\MainDialog.cpp";   // the second of the three
    // Only this file has a changed copy, so main.cpp before it goes through without a question and
    // the single question belongs to this one.
    ASSERT_TRUE(WriteFileBytes(changed, edit));

    optest::Shown shown;
    // Operation dialog, question, report: queued in the order in which they appear.
    optest::ExpectOperation(driver, shown, Answer{});
    std::vector<optest::LocalCopyAsked> asked;
    optest::ExpectLocalCopyQuestion(driver, asked, IDCANCEL);
    std::wstring report;
    ExpectReport(L"Check Out - Report", report);
    PressButton(IDC_MAIN_CHECKOUT);

    ASSERT_EQ(1u, asked.size());
    EXPECT_TRUE(optest::Mentions(asked.front(), changed + L" is a writable copy")) << "the copy named";
    EXPECT_TRUE(asked.front().forTheRestShown) << "a file follows";
    // main.cpp is the one done; the file asked about and the one after it are the two not run,
    // which makes three.
    EXPECT_NE(std::wstring::npos, report.find(L"Check Out stopped: 1 of 3 files done, 2 not run.")) << fake::Utf8(report);
    EXPECT_EQ((std::set<std::wstring>{L"main.cpp"}), optest::SectionNames(report, L"Done:"));
    // MainDialog.h is listed here and not as refused: the command stopped before it was tried.
    EXPECT_EQ((std::set<std::wstring>{L"MainDialog.cpp", L"MainDialog.h"}),
              optest::SectionNames(report, L"Not run (stopped before them):"));
    EXPECT_EQ(edit, ReadFileBytes(changed)) << "the copy is left as it was";
    EXPECT_EQ(nullptr, fake::ThreadWindow(L"KorvaneProgress"));
    EXPECT_EQ(L"VSSFILE_CHECKEDOUT_ME", StatusOf(L"$/Korvane/Source/main.cpp")) << "done stays done";
    EXPECT_EQ(L"VSSFILE_NOTCHECKEDOUT", StatusOf(L"$/Korvane/Source/MainDialog.cpp"));
}

// Loads the history twice for the same project, first with the button and then with the project
// history command, and compares the two lists. The check in of main.cpp at the start provides a
// record that belongs to a file below the project, so it may appear only in the second list.
TEST_F(ItemCommandsEndToEndTest, ProjectHistoryListsTheFilesRecordsButOffersNoGetForThem) {
    StartWindow();
    HTREEITEM sourceNode = TreeView_GetSelection(Tree());
    ASSERT_EQ(L"$/Korvane/Source", PathOf(sourceNode));
    HTREEITEM mainNode = Child(sourceNode, L"$/Korvane/Source/main.cpp");
    ASSERT_NE(nullptr, mainNode);
    // A check-in of main.cpp, to be found among the project's records.
    TreeView_SelectItem(Tree(), mainNode);
    fake::PumpFor(20);
    Run(IDC_MAIN_CHECKOUT, Answer{});
    // Written after the check out, which puts its own copy at this path, and before the check in
    // that records the change.
    ASSERT_TRUE(WriteFileBytes(source + L"\\main.cpp", "int main() { return 1; }\r\n"));
    Answer checkIn;
    checkIn.comment = L"Exit code 1";
    Run(IDC_MAIN_CHECKIN, checkIn);

    // Collects the fourth column of all rows as they stand at the time of the call, so it can be
    // used again after each load.
    auto actions = [&] {
        std::vector<std::wstring> all;
        for (int row = 0; row < ListView_GetItemCount(History()); ++row) all.push_back(Cell(row, 3));
        return all;
    };
    // A part of the text is enough, so a row may say more than the action looked for.
    auto mentions = [](const std::vector<std::wstring>& all, const wchar_t* text) {
        for (const std::wstring& a : all)
            if (a.find(text) != std::wstring::npos) return true;
        return false;
    };
    TreeView_SelectItem(Tree(), sourceNode);
    fake::PumpFor(20);
    PressButton(IDC_MAIN_LOADHISTORY);
    // Kept before the next command fills the same list anew.
    const std::vector<std::wstring> own = actions();
    EXPECT_FALSE(mentions(own, L"Checked in $/Korvane/Source/main.cpp"));

    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDM_MAIN_PROJECTHISTORY, 0), 0);
    fake::PumpFor(20);
    const std::vector<std::wstring> all = actions();
    // The command adds the files' records to the project's own, so the list must grow.
    EXPECT_GT(all.size(), own.size());
    EXPECT_TRUE(mentions(all, L"Checked in $/Korvane/Source/main.cpp")) << testing::PrintToString(all.size());
    // A row is selected on purpose: in a file's own history that enables Get, as the first test
    // shows. Here the button must stay off even so.
    ListView_SetItemState(History(), 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    fake::PumpFor(20);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_GET)));

    // On a file the command lists nothing.
    TreeView_SelectItem(Tree(), mainNode);
    fake::PumpFor(20);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDM_MAIN_PROJECTHISTORY, 0), 0);
    fake::PumpFor(20);
    // No rows at all, so the project's records listed just before are gone too.
    EXPECT_EQ(0, ListView_GetItemCount(History()));
    for (const fake::SeenWindow& seen : driver.Seen()) EXPECT_FALSE(seen.messageBox) << fake::Utf8(seen.text);
}

TEST_F(ItemCommandsEndToEndTest, ACheckInOffersTheCheckOutsOwnCommentAndTheHistoryShowsIt) {
    StartWindow();
    HTREEITEM sourceNode = TreeView_GetSelection(Tree());
    HTREEITEM mainNode = Child(sourceNode, L"$/Korvane/Source/main.cpp");
    ASSERT_NE(nullptr, mainNode);
    TreeView_SelectItem(Tree(), mainNode);
    fake::PumpFor(20);
    Answer checkOut;
    // Two lines on purpose, to see how the line break comes out in the history at the end.
    checkOut.comment = L"Reworking the entry\r\nand its exit code";
    Run(IDC_MAIN_CHECKOUT, checkOut);
    ASSERT_EQ(3, Picture(mainNode));

    bool offered = false;
    // Handled here and not through an Answer, because the comment must come from the dialog's own
    // button and not be typed in.
    driver.ExpectDialog(L"Dialog", [&](HWND operation) {
        HWND use = GetDlgItem(operation, IDC_OPERATION_USECOMMENT);
        offered = use != nullptr;
        // Without the button this message goes to a null window and does nothing. The check in
        // then runs without the comment, and `offered` reports the cause after the dialog.
        SendMessageW(use, BM_CLICK, 0, 0);
        fake::Press(operation, IDOK);
    });
    PressButton(IDC_MAIN_CHECKIN);
    EXPECT_TRUE(offered);
    // Back from 3 to 2: the check in went through and ended the check out.
    EXPECT_EQ(2, Picture(mainNode));
    PressButton(IDC_MAIN_LOADHISTORY);
    ASSERT_GE(ListView_GetItemCount(History()), 2);
    // The check out's comment has arrived on the newest row. Its line break shows as one blank, so
    // "entry\r\nand" reads "entry and".
    EXPECT_EQ(L"Reworking the entry and its exit code", Cell(0, 4));
    for (const fake::SeenWindow& seen : driver.Seen()) EXPECT_FALSE(seen.messageBox) << fake::Utf8(seen.text);
}

} // namespace
