// Get Latest (button 1007) on the real main window against the test double:
// the operation dialog of kind Get on the selected item itself, the flags
// the server receives (into sub-projects for a project), refusals, and the
// cases that do nothing.
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "operations/ItemCommands.h"
#include "operations/ProjectGet.h"
#include "tests/operations/OperationDriving.h"
#include "tests/ui/MainWindow.h"
#include "ui/MainDialogIds.h"

namespace {

using optest::Answer;
using optest::Shown;


class GetLatestTest : public MainWindowTest {
protected:
    // $/ with Web (a.txt, Lib with b.txt) and Docs; the window starts on $/Web.
    void SetUp() override {
        vss.Project(L"$/").LocalSpec(L"C:\\work");
        vss.Project(L"$/Web").LocalSpec(L"C:\\work\\Web");
        vss.File(L"$/Web/a.txt").LocalSpec(L"C:\\work\\Web\\a.txt").VersionNumber(4);
        vss.Project(L"$/Web/Lib").LocalSpec(L"C:\\work\\Web\\Lib");
        vss.File(L"$/Web/Lib/b.txt").LocalSpec(L"C:\\work\\Web\\Lib\\b.txt");
        vss.Project(L"$/Docs").LocalSpec(L"C:\\work\\Docs");
        vss.SetCurrentProject(L"Admin", L"$/Web");
        Open(Start::Succeeds);
        Show();
    }
    Shown Run(const Answer& answer) {
        Shown shown;
        optest::ExpectOperation(driver, shown, answer);
        PressButton(IDC_MAIN_GETLATEST);
        return shown;
    }
};

struct FileGet {
    const wchar_t* target;
    const wchar_t* local;
};

struct LatestCase {
    const wchar_t* select;
    std::vector<std::wstring> tick;
    long flags;             // what Get receives
    const wchar_t* prompt;
    const wchar_t* local;   // the item field, sent as the local path of a file
    std::vector<FileGet> files;   // a project's: each file's Get, in the walk's order, into its folder
};

TEST_F(GetLatestTest, GetsTheItemItselfIntoItsLocalPathAProjectWithItsSubprojects) {
    const LatestCase cases[] = {
        {L"$/Web/a.txt", {}, 0, L"Retrieve a.txt to:", L"C:\\work\\Web\\a.txt", {}},
        {L"$/Web/a.txt", {L"VSSFLAG_USERRONO", L"VSSFLAG_REPREPLACE"}, 0x201, L"Retrieve a.txt to:",
         L"C:\\work\\Web\\a.txt", {}},
        {L"$/Web", {}, 0, L"Retrieve Web to:", L"C:\\work\\Web",
         {{L"$/Web/a.txt", L"C:\\work\\Web\\a.txt"}, {L"$/Web/Lib/b.txt", L"C:\\work\\Web\\Lib\\b.txt"}}},
        {L"$/Web/Lib", {L"VSSFLAG_REPSKIP", L"VSSFLAG_CMPFULL"}, 0x1400, L"Retrieve Lib to:", L"C:\\work\\Web\\Lib",
         {{L"$/Web/Lib/b.txt", L"C:\\work\\Web\\Lib\\b.txt"}}},
        {L"$/", {L"VSSFLAG_USERRONO"}, 0x1, nullptr, L"C:\\work",
         {{L"$/Web/a.txt", L"C:\\work\\Web\\a.txt"}, {L"$/Web/Lib/b.txt", L"C:\\work\\Web\\Lib\\b.txt"}}},
    };
    for (const LatestCase& c : cases) {
        SCOPED_TRACE(fake::Utf8(c.select));
        Select(c.select);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_GETLATEST)));
        const std::wstring pathShown = ItemText(dialog, IDC_MAIN_SSPATH);
        vss.ClearCalls();

        Answer answer;
        answer.tick = c.tick;
        answer.comment = L"goes nowhere";
        Shown shown = Run(answer);
        if (c.prompt) {
            EXPECT_EQ(c.prompt, shown.prompt);
        }
        EXPECT_EQ(c.local, shown.item);
        EXPECT_TRUE(shown.itemReadOnly);
        EXPECT_EQ(15u, shown.rows.size()) << "the option rows of a get";

        if (c.files.empty()) {
            ASSERT_EQ(1u, vss.Count(L"Get")) << vss.DumpUtf8();
            const fake::Call* get = vss.Last(L"Get");
            EXPECT_EQ(c.select, get->target);
            EXPECT_EQ(0, get->itemVersion) << "the item itself, not a version of it";
            EXPECT_EQ(c.local, get->Text(0));
            EXPECT_EQ(c.flags, get->Int(1));
        } else {
            // A project is walked here: one Get a file, never into sub-projects by the server.
            const std::vector<fake::Call> gets = vss.CallsOf(L"Get");
            ASSERT_EQ(c.files.size(), gets.size()) << vss.DumpUtf8();
            for (size_t i = 0; i < gets.size(); ++i) {
                EXPECT_EQ(c.files[i].target, gets[i].target);
                EXPECT_EQ(0, gets[i].itemVersion) << "the file itself, not a version of it";
                EXPECT_EQ(c.files[i].local, gets[i].Text(0));
                EXPECT_EQ(c.flags, gets[i].Int(1));
            }
            EXPECT_FALSE(driver.Seen().size() > 1 && driver.Seen().back().messageBox) << "nothing was reported";
        }
        EXPECT_EQ(0u, vss.Count(L"get_Version"));

        // Nothing else changes: the button, the selection, the details.
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_GETLATEST)));
        EXPECT_EQ(c.select, SelectedPath());
        EXPECT_EQ(pathShown, ItemText(dialog, IDC_MAIN_SSPATH));
    }
}

TEST_F(GetLatestTest, WithNothingSelectedOrTheDialogCancelledNothingIsRetrieved) {
    // Nothing selected: no dialog, no call.
    TreeView_SelectItem(Tree(), nullptr);
    Pump(dialog, 10);
    ASSERT_EQ(nullptr, TreeView_GetSelection(Tree()));
    vss.ClearCalls();
    PressButton(IDC_MAIN_GETLATEST);
    EXPECT_EQ(0u, vss.CallCount()) << vss.DumpUtf8();
    EXPECT_TRUE(driver.Seen().empty());

    // Cancelled, with rows ticked: the dialog's own reads, then nothing.
    Select(L"$/Web");
    vss.ClearCalls();
    Answer answer;
    answer.tick = {L"VSSFLAG_REPREPLACE"};
    answer.button = IDCANCEL;
    Run(answer);
    EXPECT_EQ(0u, vss.Count(L"Get"));
    EXPECT_EQ(0u, vss.Count(L"get_Type")) << vss.DumpUtf8();
    EXPECT_EQ(L"$/Web", SelectedPath());
}

TEST_F(GetLatestTest, ARefusalShowsTheServersTextAndAFailureWithoutOneThePlainText) {
    Select(L"$/Web/a.txt");
    const HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    std::vector<bool> waitingInGet;
    vss.onCall = [&](const fake::Call& call) {
        if (call.member == L"Get") waitingInGet.push_back(GetCursor() == wait);
    };

    vss.Fail(L"Get").Describe(L"A writable copy of a.txt differs and was not replaced").Once();
    Shown shown;
    optest::ExpectOperation(driver, shown, Answer{});
    bool waitingInBox = true;
    driver.ExpectDialog(L"Korvane", [&](HWND box) {
        EXPECT_EQ(L"A writable copy of a.txt differs and was not replaced", fake::MessageBoxText(box));
        waitingInBox = GetCursor() == wait;
        fake::Press(box, IDOK);
    });
    PressButton(IDC_MAIN_GETLATEST);
    EXPECT_FALSE(waitingInBox) << "the hourglass is gone before the refusal is shown";
    ASSERT_GE(driver.Seen().size(), 2u);
    const fake::SeenWindow& box = driver.Seen().back();
    EXPECT_TRUE(box.messageBox);
    EXPECT_EQ(nullptr, box.owner);
    EXPECT_EQ(std::vector<int>{IDOK}, box.buttons);

    vss.Fail(L"Get", E_FAIL).Once();
    optest::ExpectOperation(driver, shown, Answer{});
    driver.ExpectBox(L"Korvane", itemcommands::kFailedText);
    PressButton(IDC_MAIN_GETLATEST);

    EXPECT_EQ((std::vector<bool>{true, true}), waitingInGet) << "the hourglass is up during each Get";
    EXPECT_NE(wait, GetCursor());
    EXPECT_EQ(L"$/Web/a.txt", SelectedPath());
    EXPECT_EQ(L"4", ItemText(dialog, IDC_MAIN_VERSION));
}

// A type that cannot be read sends the ticked flags alone; the failed read is
// not reported as the Get's own.
TEST_F(GetLatestTest, AnUnreadableTypeAddsNothingAndIsNotReported) {
    Select(L"$/Web");
    vss.ClearCalls();
    vss.Fail(L"get_Type").On(L"$/Web").Describe(L"type lost");
    Run(Answer{});
    const fake::Call* get = vss.Last(L"Get");
    ASSERT_NE(nullptr, get) << vss.DumpUtf8();
    EXPECT_EQ(0, get->Int(1));
    EXPECT_FALSE(fake::TakeErrorDescription());
}

// The walk meets each project once, so a project listed inside itself ends
// it; a file that fails is reported at the end with the server's text while
// the other files still arrive.
TEST_F(GetLatestTest, AProjectListedInsideItselfIsWalkedOnceAndAFailedFileDoesNotStopTheRest) {
    vss.File(L"$/Web/Lib/c.txt");
    vss.At(L"$/Web/Lib").children.push_back(&vss.At(L"$/Web"));   // Lib lists its own parent
    Select(L"$/Web");
    vss.ClearCalls();
    vss.Fail(L"Get").On(L"$/Web/a.txt").Describe(L"A writable copy of a.txt differs and was not replaced");
    std::wstring report;
    Shown shown;
    optest::ExpectOperation(driver, shown, Answer{});
    driver.ExpectDialog(L"Korvane", [&](HWND box) {
        report = fake::MessageBoxText(box);
        fake::Press(box, IDOK);
    });
    PressButton(IDC_MAIN_GETLATEST);

    std::vector<std::wstring> targets;
    for (const fake::Call& get : vss.CallsOf(L"Get")) targets.push_back(get.target);
    EXPECT_EQ((std::vector<std::wstring>{L"$/Web/a.txt", L"$/Web/Lib/b.txt", L"$/Web/Lib/c.txt"}), targets);
    EXPECT_EQ(2u, vss.Count(L"get_Items")) << "Web and Lib, each once";
    EXPECT_EQ(L"Get Latest: 2 of 3 files were retrieved; 1 problem:\n\n"
              L"A writable copy of a.txt differs and was not replaced",
              report);
    EXPECT_EQ(nullptr, fake::ThreadWindow(L"KorvaneProgress")) << "the progress window is gone before the box";
    EXPECT_TRUE(IsWindowEnabled(Tree()));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_GETLATEST)));
}

// A sub-project's or a file's folder is its name right below its parent's:
// a name that leads elsewhere gets none.
TEST(ChildFolderTest, KeepsANameDirectlyInsideItsParent) {
    struct Case {
        const wchar_t* name;
        const wchar_t* child;   // null: refused
    };
    const Case cases[] = {
        {L"Lib", L"C:\\work\\Web\\Lib"},
        {L"a b.txt", L"C:\\work\\Web\\a b.txt"},
        {L"\u00E9t\u00E9", L"C:\\work\\Web\\\u00E9t\u00E9"},
        {L"..", nullptr},
        {L".", nullptr},
        {L"", nullptr},
        {L"..\\x", nullptr},
        {L"a/b", nullptr},
        {L"a\\b", nullptr},
        {L"x:stream", nullptr},
        {L"C:", nullptr},
        {L"CON", nullptr},
        {L"nul.txt", nullptr},
        {L"com1", nullptr},
        {L"tab\there", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fake::Utf8(c.name));
        tk::String child;
        const bool kept = itemcommands::ChildFolder(L"C:\\work\\Web", c.name, child);
        EXPECT_EQ(c.child != nullptr, kept);
        if (c.child && kept) {
            EXPECT_EQ(std::wstring(c.child), std::wstring(child.c_str()));
        }
    }
    // The parent as the system resolves it: a trailing separator or "..".
    tk::String child;
    ASSERT_TRUE(itemcommands::ChildFolder(L"C:\\work\\Web\\..\\Docs\\", L"x.txt", child));
    EXPECT_EQ(std::wstring(L"C:\\work\\Docs\\x.txt"), std::wstring(child.c_str()));
}

} // namespace
