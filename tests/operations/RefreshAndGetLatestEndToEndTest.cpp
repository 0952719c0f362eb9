// Refresh and Get Latest on the real main window against the real stand-in
// server, on a demo database made by vssdb.exe, while a second session of
// the server (Alice, through her own database object) changes it: F5 shows
// her new file, her check-out and the version she checked in; Get Latest
// writes the latest bytes of a file and of a whole project with its
// sub-projects, and never a writable local copy that differs unless asked.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "tests/support/LocalFiles.h"
#include "tests/ui/DemoMainWindow.h"
#include "ui/MainDialogIds.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::SamePath;
using testing_support::WriteFileBytes;

using fake::ItemText;
using optest::Answer;
using optest::Shown;


// The demo's latest contents.
const char kMainLatest[] = "#include <windows.h>\r\n// Entry.\r\nint wmain()\r\n{\r\n    return 2;\r\n}\r\n";
const char kMainByAlice[] = "#include <windows.h>\r\n// Entry, by Alice.\r\nint wmain()\r\n{\r\n    return 0;\r\n}\r\n";

class RefreshAndGetLatestEndToEndTest : public DemoMainWindowTest {
protected:
    void SetUp() override { MakeDemo(L"latest"); }
    void TearDown() override {
        alice = nullptr;
        DemoMainWindowTest::TearDown();
    }

    void StartWindow() {
        DemoMainWindowTest::StartWindow();
        if (HasFatalFailure()) return;
        ASSERT_EQ(L"$/Korvane/Source", PathOf(TreeView_GetSelection(Tree())));
    }
    // Alice's own session of the server, as another program would have it.
    void OpenAlice() {
        CLSID clsid = {};
        ASSERT_EQ(S_OK, CLSIDFromProgID(L"SourceSafe", &clsid)) << "the stand-in server is not registered";
        ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVSSDatabase,
                                         reinterpret_cast<void**>(alice.Put())));
        const tk::BStr ini((folder + L"\\srcsafe.ini").c_str());
        const tk::BStr user(L"Alice");
        const tk::BStr password(L"alice");
        ASSERT_EQ(S_OK, alice->Open(ini.Get(), user.Get(), password.Get()));
    }
    tk::ComPtr<IVSSItem> AliceItem(const wchar_t* spec) {
        tk::ComPtr<IVSSItem> item;
        const tk::BStr path(spec);
        EXPECT_EQ(S_OK, alice->get_VSSItem(path.Get(), VARIANT_FALSE, item.Put())) << fake::Utf8(spec);
        return item;
    }

    tk::ComPtr<IVSSDatabase> alice;
};

TEST_F(RefreshAndGetLatestEndToEndTest, F5ShowsAnotherUsersWorkAndGetLatestFetchesTheVersionSheCheckedIn) {
    StartWindow();
    HTREEITEM sourceNode = TreeView_GetSelection(Tree());
    TreeView_Expand(Tree(), sourceNode, TVE_EXPAND);
    HTREEITEM mainNode = Child(sourceNode, L"$/Korvane/Source/main.cpp");
    HTREEITEM dialogNode = Child(sourceNode, L"$/Korvane/Source/MainDialog.cpp");
    ASSERT_NE(nullptr, mainNode);
    ASSERT_NE(nullptr, dialogNode);
    ASSERT_EQ(nullptr, Child(sourceNode, L"$/Korvane/Source/Notes.txt"));
    EXPECT_EQ(2, Picture(dialogNode));
    TreeView_SelectItem(Tree(), mainNode);
    fake::PumpFor(20);
    const long versionBefore = std::stol(ItemText(dialog, IDC_MAIN_VERSION));
    PressButton(IDC_MAIN_LOADHISTORY);
    const int rowsBefore = ListView_GetItemCount(History());
    ASSERT_GT(rowsBefore, 1);

    // Alice, meanwhile: a new version of main.cpp, a new file, a check-out.
    OpenAlice();
    const std::wstring aliceMain = folder + L"\\alice\\main.cpp";
    {
        tk::ComPtr<IVSSItem> main = AliceItem(L"$/Korvane/Source/main.cpp");
        const tk::BStr empty(L"");
        const tk::BStr local(aliceMain.c_str());
        ASSERT_EQ(S_OK, main->Checkout(empty.Get(), local.Get(), 0x200));   // VSSFLAG_REPREPLACE
        ASSERT_TRUE(WriteFileBytes(aliceMain, kMainByAlice));
        const tk::BStr comment(L"Exit status 0, by Alice");
        ASSERT_EQ(S_OK, main->Checkin(comment.Get(), local.Get(), 0));

        const std::wstring notes = folder + L"\\alice\\Notes.txt";
        ASSERT_TRUE(WriteFileBytes(notes, "Notes.\r\n"));
        tk::ComPtr<IVSSItem> project = AliceItem(L"$/Korvane/Source");
        const tk::BStr notesPath(notes.c_str());
        const tk::BStr notesComment(L"Notes");
        tk::ComPtr<IVSSItem> added;
        ASSERT_EQ(S_OK, project->Add(notesPath.Get(), notesComment.Get(), 0, added.Put()));

        tk::ComPtr<IVSSItem> mainDialog = AliceItem(L"$/Korvane/Source/MainDialog.cpp");
        const tk::BStr dialogLocal((folder + L"\\alice\\MainDialog.cpp").c_str());
        ASSERT_EQ(S_OK, mainDialog->Checkout(empty.Get(), dialogLocal.Get(), 0x200));
    }

    PressF5(Tree());
    EXPECT_EQ(mainNode, TreeView_GetSelection(Tree())) << "the selection stays";
    EXPECT_TRUE(TreeView_GetItemState(Tree(), sourceNode, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_NE(nullptr, Child(sourceNode, L"$/Korvane/Source/Notes.txt"));
    dialogNode = Child(sourceNode, L"$/Korvane/Source/MainDialog.cpp");   // may be a new node in its place
    ASSERT_NE(nullptr, dialogNode);
    EXPECT_EQ(3, Picture(dialogNode)) << "checked out by Alice";
    EXPECT_EQ(std::to_wstring(versionBefore + 1), ItemText(dialog, IDC_MAIN_VERSION));
    EXPECT_EQ(L"Exit status 0, by Alice", ItemText(dialog, IDC_MAIN_COMMENT));
    EXPECT_EQ(L"Alice", ItemText(dialog, IDC_MAIN_USER));
    ASSERT_EQ(rowsBefore + 1, ListView_GetItemCount(History())) << "the history is read again";
    EXPECT_EQ(std::to_wstring(versionBefore + 1), Cell(0, 0));
    EXPECT_EQ(L"Alice", Cell(0, 1));

    // Her version onto the disk, into the working folder.
    const std::wstring local = source + L"\\main.cpp";
    ASSERT_EQ("(missing)", ReadFileBytes(local));
    Shown shown = Run(IDC_MAIN_GETLATEST, Answer{});
    EXPECT_EQ(L"Retrieve main.cpp to:", shown.prompt);
    EXPECT_TRUE(SamePath(local, shown.item)) << fake::Utf8(shown.item);
    EXPECT_EQ(kMainByAlice, ReadFileBytes(local));
    for (const fake::SeenWindow& seen : driver.Seen()) EXPECT_FALSE(seen.messageBox) << fake::Utf8(seen.text);
}

TEST_F(RefreshAndGetLatestEndToEndTest, GetLatestOfAProjectWritesItsSubprojectsAndReplacesALocalEditOnlyWhenAsked) {
    StartWindow();
    // Nothing of the project is on the disk yet; its sub-folders are missing too.
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((source + L"\\Views").c_str()));
    Shown shown = Run(IDC_MAIN_GETLATEST, Answer{});
    EXPECT_EQ(L"Retrieve Source to:", shown.prompt);
    EXPECT_TRUE(SamePath(source, shown.item)) << fake::Utf8(shown.item);
    EXPECT_EQ(kMainLatest, ReadFileBytes(source + L"\\main.cpp"));
    EXPECT_EQ("#pragma once\r\nclass MainDialog;\r\n", ReadFileBytes(source + L"\\MainDialog.h"));
    EXPECT_EQ("// The project tree.\r\n// Fills on demand.\r\n", ReadFileBytes(source + L"\\Views\\ProjectTree.cpp"));
    EXPECT_EQ("// The history list.\r\n", ReadFileBytes(source + L"\\Views\\HistoryList.cpp"));
    EXPECT_EQ("// Check out.\r\n", ReadFileBytes(source + L"\\Operations\\CheckOut.cpp"));
    ASSERT_TRUE(driver.Seen().size() == 1 && !driver.Seen().back().messageBox) << "no failure was reported";

    // A local edit, writable: refused with the server's text, kept.
    const std::wstring main = source + L"\\main.cpp";
    ASSERT_TRUE(WriteFileBytes(main, "local edit\r\n"));
    std::wstring refusal;
    optest::ExpectOperation(driver, shown, Answer{});
    driver.ExpectDialog(L"Korvane", [&](HWND box) {
        refusal = fake::MessageBoxText(box);
        fake::Press(box, IDOK);
    });
    PressButton(IDC_MAIN_GETLATEST);
    EXPECT_NE(std::wstring::npos, refusal.find(L"main.cpp")) << fake::Utf8(refusal);
    EXPECT_NE(std::wstring::npos, refusal.find(L"VSSFLAG_REPREPLACE")) << fake::Utf8(refusal);
    EXPECT_EQ("local edit\r\n", ReadFileBytes(main));

    // Replaced when the user ticks it.
    Answer replace;
    replace.tick = {L"VSSFLAG_REPREPLACE"};
    Run(IDC_MAIN_GETLATEST, replace);
    EXPECT_EQ(kMainLatest, ReadFileBytes(main));
    EXPECT_EQ("// Check out.\r\n", ReadFileBytes(source + L"\\Operations\\CheckOut.cpp"));
}

// A relative target is taken against the item's working folder, never
// against the process's current folder: a project's into a folder below its
// own, a file's beside it.
TEST_F(RefreshAndGetLatestEndToEndTest, ARelativeTargetLandsUnderTheItemsWorkingFolder) {
    StartWindow();
    wchar_t current[MAX_PATH] = {};
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, current), 0u);
    const std::wstring stray = std::wstring(current) + L"\\lead";
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(stray.c_str())) << "left over from an earlier run";

    Answer intoLead;
    intoLead.item = L"lead";
    Run(IDC_MAIN_GETLATEST, intoLead);
    EXPECT_EQ(kMainLatest, ReadFileBytes(source + L"\\lead\\main.cpp"));
    EXPECT_EQ("// Check out.\r\n", ReadFileBytes(source + L"\\lead\\Operations\\CheckOut.cpp"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(stray.c_str())) << "landed under the current folder";

    Select(L"$/Korvane/Source/main.cpp");
    Answer besideIt;
    besideIt.item = L"main-copy.cpp";
    Run(IDC_MAIN_GETLATEST, besideIt);
    EXPECT_EQ(kMainLatest, ReadFileBytes(source + L"\\main-copy.cpp"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((std::wstring(current) + L"\\main-copy.cpp").c_str()));
    for (const fake::SeenWindow& seen : driver.Seen()) EXPECT_FALSE(seen.messageBox) << fake::Utf8(seen.text);
    testsupport::RemoveTree(stray);
    const std::wstring strayFile = std::wstring(current) + L"\\main-copy.cpp";
    SetFileAttributesW(strayFile.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(strayFile.c_str());
}

} // namespace
