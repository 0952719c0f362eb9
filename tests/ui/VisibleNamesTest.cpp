// A database whose names hold hidden characters, on the real main window
// against the test double: the current project's path at start, the tree's
// node texts as the control holds them, the details and the history show
// every such character as an escape, and the commands still find the items.
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <gtest/gtest.h>
#include "tests/ui/MainWindow.h"
#include "ui/MainDialogIds.h"

namespace {

fake::Version MakeVersion(long number, const wchar_t* user, const wchar_t* action) {
    fake::Version v;
    v.number = number;
    v.user = user;
    v.action = action;
    return v;
}

class VisibleNamesTest : public MainWindowTest {
protected:
    // The text the control holds for a node (TVM_GETITEMW into the test's buffer).
    static std::wstring NodeText(HWND tree, HTREEITEM node) {
        wchar_t buffer[512] = {};
        TVITEMW item = {};
        item.mask = TVIF_TEXT;
        item.hItem = node;
        item.pszText = buffer;
        item.cchTextMax = 512;
        if (!SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return L"(unreadable)";
        return item.pszText ? item.pszText : L"(none)";
    }
    static std::wstring Cell(HWND list, int row, int column) {
        wchar_t text[256] = {};
        ListView_GetItemText(list, row, column, text, 256);
        return text;
    }
};

TEST_F(VisibleNamesTest, HiddenCharactersShowAsEscapesAcrossTheWindow) {
    vss.Project(L"$/").LocalSpec(L"C:\\work");
    vss.Project(L"$/Sp\u202Eoof").LocalSpec(L"C:\\work\\Sp\u202Eoof");
    vss.File(L"$/Sp\u202Eoof/report\u202Etxt.bat").VersionNumber(2)
        .AddVersion(MakeVersion(2, L"Mal\u2066lory", L"Labeled \u200Bv2"))
        .AddVersion(MakeVersion(1, L"Admin", L"Created"));
    vss.File(L"$/Sp\u202Eoof/R\u00E9sum\u00E9 \u65E5\u672C \U0001F600.txt");
    vss.SetCurrentProject(L"Admin", L"$/Sp\u202Eoof");
    Open(Start::Succeeds);
    Show();

    HWND tree = GetDlgItem(dialog, IDC_MAIN_TREE);
    const HTREEITEM project = TreeView_GetSelection(tree);
    ASSERT_NE(nullptr, project);
    EXPECT_EQ(L"Sp<U+202E>oof", NodeText(tree, project));
    EXPECT_EQ(L"$/Sp<U+202E>oof", ItemText(dialog, IDC_MAIN_SSPATH)) << "the current project's path at start";
    EXPECT_EQ(L"C:\\work\\Sp<U+202E>oof", ItemText(dialog, IDC_MAIN_LOCALPATH));

    TreeView_Expand(tree, project, TVE_EXPAND);
    HTREEITEM file = TreeView_GetChild(tree, project);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(L"report<U+202E>txt.bat", NodeText(tree, file));
    const HTREEITEM other = TreeView_GetNextSibling(tree, file);
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(L"R\u00E9sum\u00E9 \u65E5\u672C \U0001F600.txt", NodeText(tree, other)) << "shown as it is";

    // Selected, the item is found by its real name.
    TreeView_SelectItem(tree, file);
    Pump(dialog);
    EXPECT_EQ(L"$/Sp<U+202E>oof/report<U+202E>txt.bat", ItemText(dialog, IDC_MAIN_SSPATH));
    EXPECT_EQ(L"2", ItemText(dialog, IDC_MAIN_VERSION)) << "the details read the item itself";
    EXPECT_EQ(L"Mal<U+2066>lory", ItemText(dialog, IDC_MAIN_USER));
    vss.ClearCalls();
    fake::Press(dialog, IDC_MAIN_LOADHISTORY);
    const fake::Call* versions = vss.Last(L"get_Versions", L"$/Sp\u202Eoof/report\u202Etxt.bat");
    EXPECT_NE(nullptr, versions) << vss.DumpUtf8();
    HWND history = GetDlgItem(dialog, IDC_MAIN_HISTORY);
    ASSERT_EQ(2, ListView_GetItemCount(history));
    EXPECT_EQ(L"Mal<U+2066>lory", Cell(history, 0, 1));
    EXPECT_EQ(L"Labeled <U+200B>v2", Cell(history, 0, 3));
    EXPECT_EQ(L"Admin", Cell(history, 1, 1));
}

} // namespace
