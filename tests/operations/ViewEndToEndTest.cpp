// View on the real main window against the real stand-in server, on a demo
// database made by vssdb.exe: version 1 of a file chosen from the history's
// context menu, retrieved into the temporary folder, handed to the opener,
// and gone when the window closes.
#include <windows.h>
#include <commctrl.h>
#include <memory>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "app/SettingsStore.h"
#include "operations/ViewFolder.h"
#include "tests/support/LocalFiles.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/FakeVss.h"
#include "tests/support/MenuDriver.h"
#include "tests/support/Programs.h"
#include "tests/support/SettingsKeyLock.h"
#include "ui/MainDialog.h"
#include "ui/MainDialogIds.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::Exists;


class ViewEndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lock.Held());
        wchar_t temp[MAX_PATH] = {};
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        folder = std::wstring(temp) + L"korvane-view-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(GetTickCount());
        ASSERT_EQ(0, testsupport::RunProgram(L"vssdb.exe demo \"" + folder + L"\" --iterations 1000"))
            << "vssdb.exe demo failed (run from the build's bin folder)";
        // The start-up's Open with nothing finds this database and the
        // Windows user, whose current project is $/Korvane/Source.
        ASSERT_TRUE(SetEnvironmentVariableW(L"SSDIR", folder.c_str()));
        SetEnvironmentVariableW(L"SSUSER", nullptr);
        SettingsStore::Prepare();
    }
    void TearDown() override {
        if (dialog && IsWindow(dialog)) DestroyWindow(dialog);
        window.reset();
        SetEnvironmentVariableW(L"SSDIR", nullptr);
        testsupport::RemoveFolderTree(folder);
        EXPECT_TRUE(driver.Verify());
    }
    HWND Tree() const { return GetDlgItem(dialog, IDC_MAIN_TREE); }
    HWND History() const { return GetDlgItem(dialog, IDC_MAIN_HISTORY); }
    std::wstring Cell(int row, int column) {
        wchar_t text[256] = {};
        ListView_GetItemText(History(), row, column, text, 256);
        return text;
    }

    testing_support::SettingsKeyLock lock;
    fake::DialogDriver driver{60000};
    std::wstring folder;
    std::unique_ptr<MainDialog> window;
    HWND dialog = nullptr;
};

TEST_F(ViewEndToEndTest, ViewFromTheHistoryMenuOpensTheVersionsBytesAndTheCopyGoesWithTheWindow) {
    window.reset(new MainDialog);
    std::vector<std::wstring> opened;
    std::string content;
    window->SetFileOpener([&](HWND, const tk::String& path) {
        opened.push_back(path.c_str());
        content = ReadFileBytes(path.c_str());
        return S_OK;
    });
    dialog = window->Create(nullptr);
    ASSERT_NE(nullptr, dialog);
    driver.Ignore(dialog);
    ShowWindow(dialog, SW_SHOW);
    SetActiveWindow(dialog);
    fake::PumpFor(50);

    HTREEITEM source = TreeView_GetSelection(Tree());
    ASSERT_STREQ(L"$/Korvane/Source", window->Tree().PathOf(source).c_str());
    HTREEITEM main = nullptr;
    for (HTREEITEM node = TreeView_GetChild(Tree(), source); node; node = TreeView_GetNextSibling(Tree(), node))
        if (window->Tree().PathOf(node) == L"$/Korvane/Source/main.cpp") main = node;
    ASSERT_NE(nullptr, main);
    TreeView_SelectItem(Tree(), main);
    fake::Press(dialog, IDC_MAIN_LOADHISTORY);
    fake::PumpFor(20);
    int oldest = -1;
    for (int row = 0; row < ListView_GetItemCount(History()); ++row)
        if (Cell(row, 0) == L"1") oldest = row;
    ASSERT_GE(oldest, 0);
    ListView_SetItemState(History(), oldest, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    fake::PumpFor(20);

    fake::MenuDriver menus;
    menus.Work(IDM_MAIN_VIEW, [&] {
        SendMessageW(History(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(History()), -1);
    });
    ASSERT_TRUE(fake::PumpUntil([&] { return !opened.empty(); }, 30000)) << "nothing was opened";
    EXPECT_TRUE(menus.Verify());

    ASSERT_EQ(1u, opened.size());
    const std::wstring path = opened[0];
    const std::wstring root = ViewFolder::DefaultRoot().c_str();
    EXPECT_EQ(0, _wcsnicmp(path.c_str(), (root + L"\\").c_str(), root.size() + 1)) << fake::Utf8(path);
    EXPECT_EQ(L"\\main.cpp", path.substr(path.size() - 9));
    EXPECT_EQ("int main()\r\n{\r\n    return 0;\r\n}\r\n", content);
    EXPECT_TRUE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY);
    for (const fake::SeenWindow& seen : driver.Seen()) ADD_FAILURE() << "unexpected window " << fake::Utf8(seen.caption);

    const std::wstring run = window->Views().RunFolder().c_str();
    ASSERT_TRUE(Exists(path));
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    window.reset();
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(run));
}

} // namespace
