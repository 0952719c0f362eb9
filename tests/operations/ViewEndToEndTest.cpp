// View on the real main window against the real stand-in server, on a demo
// database made by vssdb.exe: version 1 of a file chosen from the history's
// context menu, retrieved into the temporary folder, handed to the opener,
// and gone when the window closes; and a batch file added to the database
// that View opens as text and never runs.
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "operations/ShellOpen.h"
#include "settings/SettingsStore.h"
#include "operations/ViewFolder.h"
#include "operations/ViewOpener.h"
#include "toolkit/Com.h"
#include "tests/support/LocalFiles.h"
#include "tests/support/MenuDriver.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/DemoMainWindow.h"
#include "ui/MainDialogIds.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::Exists;

class ViewEndToEndTest : public DemoMainWindowTest {
protected:
    void SetUp() override { MakeDemo(L"view"); }
    void TearDown() override {
        DemoMainWindowTest::TearDown();
        if (!outside.empty()) testsupport::RemoveTree(outside);
    }
    // The window on the demo database, handing its copies to `openers`.
    void StartWindow(const ViewOpeners& openers) {
        DemoMainWindowTest::StartWindow([&openers](MainDialog& created) { created.SetViewOpeners(openers); });
        if (HasFatalFailure()) return;
        ASSERT_STREQ(L"$/Korvane/Source", window->Tree().PathOf(TreeView_GetSelection(Tree())).c_str());
    }
    // Selects the file `name` of $/Korvane/Source, loads its history and
    // selects its version 1.
    void SelectFirstVersionOf(const wchar_t* name) {
        const HTREEITEM source = TreeView_GetSelection(Tree());
        TreeView_Expand(Tree(), source, TVE_EXPAND);   // listed again after a refresh
        const std::wstring path = std::wstring(L"$/Korvane/Source/") + name;
        HTREEITEM file = Child(source, path);
        ASSERT_NE(nullptr, file) << fake::Utf8(path);
        TreeView_SelectItem(Tree(), file);
        fake::Press(dialog, IDC_MAIN_LOADHISTORY);
        fake::PumpFor(20);
        int oldest = -1;
        for (int row = 0; row < ListView_GetItemCount(History()); ++row)
            if (Cell(row, 0) == L"1") oldest = row;
        ASSERT_GE(oldest, 0);
        ListView_SetItemState(History(), oldest, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        fake::PumpFor(20);
    }
    // View from the history's context menu.
    void ViewFromTheMenu() {
        fake::MenuDriver menus;
        menus.Work(IDM_MAIN_VIEW, [&] {
            SendMessageW(History(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(History()), -1);
        });
        EXPECT_TRUE(menus.Verify());
    }

    std::wstring outside;   // a folder of the test's own beside the database
};

TEST_F(ViewEndToEndTest, ViewFromTheHistoryMenuOpensTheVersionsBytesAndTheCopyGoesWithTheWindow) {
    std::vector<std::wstring> opened;
    std::string content;
    ViewOpeners openers;
    openers.withAssociation = [&](HWND, const tk::String& path) {
        opened.push_back(path.c_str());
        content = ReadFileBytes(path.c_str());
        return S_OK;
    };
    openers.asText = [&](HWND, const tk::String& path) {
        ADD_FAILURE() << "a .cpp has a program of its own here: " << fake::Utf8(path.c_str());
        return S_OK;
    };
    StartWindow(openers);
    SelectFirstVersionOf(L"main.cpp");
    ViewFromTheMenu();
    ASSERT_TRUE(fake::PumpUntil([&] { return !opened.empty(); }, 30000)) << "nothing was opened";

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

// A colleague adds x.bat, whose content would leave a marker file. View runs
// through the real rule with the shell's real "open" behind it: the copy
// goes to the text opener and the marker never appears. Handed to the
// shell's "open" afterwards, the same copy does run: so the marker would
// have shown a View that ran it.
TEST_F(ViewEndToEndTest, ABatchFileAddedToTheDatabaseIsOpenedAsTextAndNeverRun) {
    outside = folder + L"-outside";
    ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
    const std::wstring marker = outside + L"\\ran.txt";
    const std::wstring local = outside + L"\\x.bat";
    ASSERT_TRUE(testing_support::WriteFileBytes(local, "@echo ran> \"" + fake::Utf8(marker) + "\"\r\n"));

    std::vector<std::wstring> asText, withAssociation;
    ViewOpeners openers;
    openers.withAssociation = [&](HWND owner, const tk::String& path) {
        withAssociation.push_back(path.c_str());
        return OpenWithShell(owner, path);
    };
    openers.asText = [&](HWND, const tk::String& path) {
        asText.push_back(path.c_str());
        return S_OK;
    };
    StartWindow(openers);

    // Added through the server's own call, as a colleague's client would.
    {
        tk::ComPtr<IVSSItem> project;
        const tk::BStr spec(L"$/Korvane/Source");
        ASSERT_EQ(S_OK, window->Connection().Database()->get_VSSItem(spec.Get(), VARIANT_FALSE, project.Put()));
        tk::ComPtr<IVSSItem> added;
        const tk::BStr path(local.c_str());
        const tk::BStr comment(L"A tool");
        ASSERT_EQ(S_OK, project->Add(path.Get(), comment.Get(), 0, added.Put()));
    }
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDM_MAIN_REFRESH, 0), 0);
    fake::PumpFor(20);
    SelectFirstVersionOf(L"x.bat");
    ViewFromTheMenu();
    ASSERT_TRUE(fake::PumpUntil([&] { return !asText.empty() || !withAssociation.empty(); }, 30000))
        << "nothing was opened";
    fake::PumpFor(2000);   // time enough for a batch file to have run
    EXPECT_FALSE(Exists(marker)) << "the batch file ran";
    EXPECT_TRUE(withAssociation.empty()) << "handed to the shell's open";
    ASSERT_EQ(1u, asText.size());
    const std::wstring copy = asText[0];
    EXPECT_EQ(L"\\x.bat", copy.substr(copy.size() - 6));
    EXPECT_EQ(0, _wcsnicmp(copy.c_str(), window->Views().RunFolder().c_str(), window->Views().RunFolder().Length()));
    EXPECT_EQ(ReadFileBytes(local), ReadFileBytes(copy)) << "the copy holds the version's bytes";
    for (const fake::SeenWindow& seen : driver.Seen()) ADD_FAILURE() << "unexpected window " << fake::Utf8(seen.caption);

    ASSERT_EQ(S_OK, OpenWithShell(dialog, copy.c_str()));
    EXPECT_TRUE(fake::PumpUntil([&] { return Exists(marker); }, 30000)) << "the marker cannot tell a run";
}

} // namespace
