// The hourglass over the server calls of the main window that can take long:
// read in the test double's call hook at the moment each call arrives, and
// gone again once the command is over.
#include <windows.h>
#include <commctrl.h>
#include <functional>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "tests/operations/OperationDriving.h"
#include "tests/ui/MainWindow.h"
#include "ui/MainDialogIds.h"

namespace {

using optest::Answer;
using optest::Shown;

// Runs the main window's commands one after another and checks which cursor was set when each
// server call reached the test double. SetUp builds a small database, opens the window and then
// installs a hook that appends one Seen record per call to `calls`. The test walks a table of
// WaitCase rows, clears `calls` before each command and afterwards searches it for the expected
// member and target. The rows share one window and one database, so the selection, check-out state
// and history left by one row are what the next starts from.
class WaitCursorTest : public MainWindowTest {
protected:
    void SetUp() override {
        vss.Project(L"$/").LocalSpec(L"C:\\work");
        vss.Project(L"$/Web").LocalSpec(L"C:\\work\\Web");
        fake::Version created;
        created.action = L"Created";
        vss.File(L"$/Web/a.txt").LocalSpec(L"C:\\work\\Web\\a.txt").AddVersion(created);
        // Gives $/Web/Lib a child, so the expand case has something to list.
        vss.File(L"$/Web/Lib/c.txt");
        vss.SetCurrentProject(L"Admin", L"$/Web");
        Open(Start::Succeeds);
        Show();
        // Installed after Open and Show, so the calls of the window's start are not recorded.
        vss.onCall = [this](const fake::Call& call) {
            calls.push_back({call.iface + L"::" + call.member, call.target, GetCursor() == wait});
        };
    }

    struct Seen {
        std::wstring member;   // "IVSSItem::Checkout"
        std::wstring target;
        bool waiting;
    };
    // Presses `id`, answering the operation dialog when `answer` is given.
    void Operate(int id, const Answer* answer = nullptr) {
        Shown shown;
        // Arranged before the press, since the command started by the press is what opens the
        // dialog.
        if (answer) optest::ExpectOperation(driver, shown, *answer);
        PressButton(id);
    }

    // With a null instance this is the shared system cursor: its handle can be compared with
    // GetCursor and must not be destroyed.
    const HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    std::vector<Seen> calls;
};

struct WaitCase {
    const char* name;
    std::function<void()> run;
    const wchar_t* member;   // the call that must see the hourglass
    const wchar_t* target;
    bool operationDialog;    // the command asks first
};

TEST_F(WaitCursorTest, EveryLongServerCallRunsUnderTheHourglass) {
    const Answer ok;
    Answer label;
    label.item = L"Release";
    Answer add;
    add.item = L"C:\\in\\new.txt";
    Answer addAnother;
    addAnother.item = L"C:\\in\\other.txt";
    Answer project;
    project.item = L"Sub";
    // The order matters. Check in needs the check-out of the row before it, undo makes a new one
    // for itself, and get picks a row of the history loaded just before.
    const WaitCase cases[] = {
        {"check out", [&] { Select(L"$/Web/a.txt"); Operate(IDC_MAIN_CHECKOUT, &ok); }, L"IVSSItem::Checkout",
         L"$/Web/a.txt", true},
        {"check in", [&] { Operate(IDC_MAIN_CHECKIN, &ok); }, L"IVSSItem::Checkin", L"$/Web/a.txt", true},
        {"undo check out",
         [&] {
             Operate(IDC_MAIN_CHECKOUT, &ok);
             Operate(IDC_MAIN_UNDOCHECKOUT, &ok);
         },
         L"IVSSItem::UndoCheckout", L"$/Web/a.txt", true},
        {"label", [&] { Operate(IDC_MAIN_LABELITEM, &label); }, L"IVSSItem::Label", L"$/Web/a.txt", true},
        {"load history", [&] { Operate(IDC_MAIN_LOADHISTORY); }, L"IEnumVARIANT::Next", L"$/Web/a.txt", false},
        {"get",
         [&] {
             SelectHistoryRow(0);
             Operate(IDC_MAIN_GET, &ok);
         },
         L"IVSSItem::Get", L"$/Web/a.txt", true},
        {"get latest", [&] { Operate(IDC_MAIN_GETLATEST, &ok); }, L"IVSSItem::Get", L"$/Web/a.txt", true},
        {"add file", [&] { Select(L"$/Web"); Operate(IDC_MAIN_ADDFILE, &add); }, L"IVSSItem::Add", L"$/Web", true},
        {"the project listed again after an add", [&] { Operate(IDC_MAIN_ADDFILE, &addAnother); },
         L"IVSSItems::get_Item", L"$/Web", true},
        {"new project", [&] { Operate(IDC_MAIN_NEWPROJECT, &project); }, L"IVSSItem::NewSubproject", L"$/Web", true},
        {"an expand that lists a project", [&] { Expand(L"$/Web/Lib"); }, L"IVSSItems::get_Item", L"$/Web/Lib",
         false},
        {"refresh", [&] { PressF5(Tree()); }, L"IVSSItems::get_Item", L"$/Web", false},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        c.run();
        size_t matching = 0;
        for (const Seen& seen : calls) {
            if (seen.member != c.member || seen.target != c.target) continue;
            ++matching;
            EXPECT_TRUE(seen.waiting) << fake::Utf8(seen.member);
        }
        // Without this, a command that never made the call would pass, as the loop would have
        // checked nothing.
        EXPECT_GT(matching, 0u) << "the call was made";
        EXPECT_NE(wait, GetCursor()) << "the previous cursor is back";
        if (!c.operationDialog) continue;
        // The dialog, whose opening reads the name first, shows the cursor as it was before.
        const Seen* dialogRead = nullptr;
        // Only the first get_Name counts; a later read of the same name could fall under the
        // hourglass.
        for (const Seen& seen : calls) {
            if (seen.member == L"IVSSItem::get_Name" && seen.target == c.target) {
                dialogRead = &seen;
                break;
            }
        }
        ASSERT_NE(nullptr, dialogRead);
        EXPECT_FALSE(dialogRead->waiting);
    }
    // A command that ended in a message box could still have made its call under the hourglass, so
    // the table alone would miss it.
    for (const fake::SeenWindow& seen : driver.Seen()) EXPECT_FALSE(seen.messageBox) << fake::Utf8(seen.text);
}

} // namespace
