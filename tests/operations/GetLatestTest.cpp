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
#include "tests/operations/OperationDriving.h"
#include "tests/ui/MainWindow.h"
#include "ui/MainDialogIds.h"

namespace {

using optest::Answer;
using optest::Shown;

constexpr long kIntoSubprojects = 0x00020000;   // VSSFLAG_RECURSYES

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

struct LatestCase {
    const wchar_t* select;
    std::vector<std::wstring> tick;
    long flags;             // what Get receives
    const wchar_t* prompt;
    const wchar_t* local;   // the item field, sent as the local path
};

TEST_F(GetLatestTest, GetsTheItemItselfIntoItsLocalPathAProjectWithItsSubprojects) {
    const LatestCase cases[] = {
        {L"$/Web/a.txt", {}, 0, L"Retrieve a.txt to:", L"C:\\work\\Web\\a.txt"},
        {L"$/Web/a.txt", {L"VSSFLAG_USERRONO", L"VSSFLAG_REPREPLACE"}, 0x201, L"Retrieve a.txt to:",
         L"C:\\work\\Web\\a.txt"},
        {L"$/Web", {}, kIntoSubprojects, L"Retrieve Web to:", L"C:\\work\\Web"},
        {L"$/Web/Lib", {L"VSSFLAG_REPSKIP", L"VSSFLAG_CMPFULL"}, kIntoSubprojects | 0x1400, L"Retrieve Lib to:",
         L"C:\\work\\Web\\Lib"},
        {L"$/", {L"VSSFLAG_USERRONO"}, kIntoSubprojects | 0x1, nullptr, L"C:\\work"},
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

        ASSERT_EQ(1u, vss.Count(L"Get")) << vss.DumpUtf8();
        const fake::Call* get = vss.Last(L"Get");
        EXPECT_EQ(c.select, get->target);
        EXPECT_EQ(0, get->itemVersion) << "the item itself, not a version of it";
        EXPECT_EQ(c.local, get->Text(0));
        EXPECT_EQ(c.flags, get->Int(1));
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

} // namespace
