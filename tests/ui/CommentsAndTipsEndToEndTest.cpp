// Reading comments and who has a file, through the real window on the real
// server: Version Details of a version checked in with a comment of several
// lines, and the tree's tip of a file another user has checked out.
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <gtest/gtest.h>
#include "tests/support/LocalFiles.h"
#include "tests/ui/DemoMainWindow.h"
#include "ui/VersionDetailsDialogIds.h"

namespace {

class CommentsAndTipsEndToEndTest : public DemoMainWindowTest {
protected:
    void SetUp() override { MakeDemo(L"comments"); }

    // The tip the tree gives for `node`, as the control asks its parent for it.
    std::wstring TipOf(HTREEITEM node) {
        wchar_t text[256] = L"(the control's own)";
        NMTVGETINFOTIPW tip = {};
        tip.hdr.hwndFrom = Tree();
        tip.hdr.idFrom = IDC_MAIN_TREE;
        tip.hdr.code = TVN_GETINFOTIPW;
        tip.pszText = text;
        tip.cchTextMax = 256;
        tip.hItem = node;
        SendMessageW(dialog, WM_NOTIFY, tip.hdr.idFrom, reinterpret_cast<LPARAM>(&tip));
        return text;
    }
};

TEST_F(CommentsAndTipsEndToEndTest, VersionDetailsShowAWholeCommentAndTheTreeSaysWhoHasAFile) {
    StartWindow();
    HTREEITEM sourceNode = TreeView_GetSelection(Tree());
    ASSERT_EQ(L"$/Korvane/Source", PathOf(sourceNode));
    HTREEITEM mainNode = Child(sourceNode, L"$/Korvane/Source/main.cpp");
    HTREEITEM alices = Child(sourceNode, L"$/Korvane/Source/MainDialog.h");
    ASSERT_NE(nullptr, mainNode);
    ASSERT_NE(nullptr, alices);
    EXPECT_EQ(L"Checked out by Alice", TipOf(alices));
    EXPECT_EQ(L"(the control's own)", TipOf(mainNode));

    TreeView_SelectItem(Tree(), mainNode);
    fake::PumpFor(20);
    Run(IDC_MAIN_CHECKOUT, optest::Answer{});
    EXPECT_EQ(L"(the control's own)", TipOf(mainNode)) << "the user's own check-out names nobody";
    ASSERT_TRUE(testing_support::WriteFileBytes(source + L"\\main.cpp", "int main() { return 2; }\r\n"));
    optest::Answer checkIn;
    checkIn.comment = L"Exit code 2\r\nfor the installer's check";
    Run(IDC_MAIN_CHECKIN, checkIn);
    PressButton(IDC_MAIN_LOADHISTORY);
    ASSERT_GE(ListView_GetItemCount(History()), 2);
    EXPECT_EQ(L"Exit code 2 for the installer's check", Cell(0, 4));
    ListView_SetItemState(History(), 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    fake::PumpFor(20);

    std::wstring comment, version, user;
    driver.ExpectDialog(L"Version Details - $/Korvane/Source/main.cpp", [&](HWND details) {
        comment = fake::ItemText(details, IDC_VERSION_COMMENT);
        version = fake::ItemText(details, IDC_VERSION_NUMBER);
        user = fake::ItemText(details, IDC_VERSION_USER);
        fake::Press(details, IDCANCEL);
    });
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDM_MAIN_VERSIONDETAILS, 0), 0);
    fake::PumpFor(20);
    EXPECT_EQ(L"Exit code 2\r\nfor the installer's check", comment);
    EXPECT_EQ(Cell(0, 0), version);
    EXPECT_EQ(Cell(0, 1), user);
    for (const fake::SeenWindow& seen : driver.Seen()) EXPECT_FALSE(seen.messageBox) << fake::Utf8(seen.text);
}

} // namespace
