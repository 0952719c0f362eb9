// Refresh and Get Latest on the real main window against the real stand-in
// server, on a demo database made by vssdb.exe, while a second session of
// the server (Alice, through her own database object) changes it: F5 shows
// her new file, her check-out and the version she checked in; Get Latest
// writes the latest bytes of a file and of a whole project with its
// sub-projects, and never a writable local copy that differs unless asked.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <memory>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "settings/SettingsStore.h"
#include "tests/operations/OperationDriving.h"
#include "tests/support/LocalFiles.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/FakeVss.h"
#include "tests/support/Programs.h"
#include "tests/support/TempFolder.h"
#include "tests/support/SettingsKeyLock.h"
#include "ui/MainDialog.h"
#include "ui/MainDialogIds.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

using fake::ItemText;
using optest::Answer;
using optest::Shown;

// Writes the file, writable, whatever its attributes were.
bool SamePath(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

// The demo's latest contents.
const char kMainLatest[] = "#include <windows.h>\r\n// Entry.\r\nint wmain()\r\n{\r\n    return 2;\r\n}\r\n";
const char kMainByAlice[] = "#include <windows.h>\r\n// Entry, by Alice.\r\nint wmain()\r\n{\r\n    return 0;\r\n}\r\n";

class RefreshAndGetLatestEndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lock.Held());
        wchar_t temp[MAX_PATH] = {};
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        wchar_t longTemp[MAX_PATH] = {};
        ASSERT_GT(GetLongPathNameW(temp, longTemp, MAX_PATH), 0u);
        folder = std::wstring(longTemp) + L"korvane-latest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(GetTickCount());
        ASSERT_EQ(0, testsupport::RunProgram(L"vssdb.exe demo \"" + folder + L"\" --iterations 10000"))
            << "vssdb.exe demo failed (run from the build's bin folder)";
        // The start-up's Open with nothing finds this database and the Windows
        // user, whose current project is $/Korvane/Source and whose working
        // folder for $/ is FOLDER\work.
        ASSERT_TRUE(SetEnvironmentVariableW(L"SSDIR", folder.c_str()));
        SetEnvironmentVariableW(L"SSUSER", nullptr);
        SettingsStore::Prepare();
        source = folder + L"\\work\\Korvane\\Source";
    }
    void TearDown() override {
        if (dialog && IsWindow(dialog)) DestroyWindow(dialog);
        window.reset();
        alice = nullptr;
        SetEnvironmentVariableW(L"SSDIR", nullptr);
        testsupport::RemoveTree(folder);
        EXPECT_TRUE(driver.Verify());
    }

    void StartWindow() {
        window.reset(new MainDialog);
        dialog = window->Create(nullptr);
        ASSERT_NE(nullptr, dialog);
        driver.Ignore(dialog);
        ShowWindow(dialog, SW_SHOW);
        SetActiveWindow(dialog);
        fake::PumpFor(50);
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

    HWND Tree() const { return GetDlgItem(dialog, IDC_MAIN_TREE); }
    HWND History() const { return GetDlgItem(dialog, IDC_MAIN_HISTORY); }
    std::wstring PathOf(HTREEITEM node) { return node ? std::wstring(window->Tree().PathOf(node).c_str()) : L"(none)"; }
    HTREEITEM Child(HTREEITEM parent, const std::wstring& path) {
        for (HTREEITEM node = TreeView_GetChild(Tree(), parent); node; node = TreeView_GetNextSibling(Tree(), node))
            if (PathOf(node) == path) return node;
        return nullptr;
    }
    int Picture(HTREEITEM node) {
        TVITEMW item = {};
        item.mask = TVIF_IMAGE;
        item.hItem = node;
        TreeView_GetItem(Tree(), &item);
        return item.iImage;
    }
    void Press(int id) {
        fake::Press(dialog, id);
        fake::PumpFor(20);
        EXPECT_EQ(0u, driver.Remaining()) << "an expected dialog did not come";
    }
    Shown Run(int id, const Answer& answer) {
        Shown shown;
        optest::ExpectOperation(driver, shown, answer);
        Press(id);
        return shown;
    }
    void PressF5(HWND control) {
        SetFocus(control);
        PostMessageW(control, WM_KEYDOWN, VK_F5, 0x003F0001);
        PostMessageW(control, WM_KEYUP, VK_F5, static_cast<LPARAM>(0xC03F0001u));
        fake::PumpFor(50);
    }
    std::wstring Cell(int row, int column) {
        wchar_t text[256] = {};
        ListView_GetItemText(History(), row, column, text, 256);
        return text;
    }

    testing_support::SettingsKeyLock lock;
    fake::DialogDriver driver{60000};
    std::wstring folder, source;
    tk::ComPtr<IVSSDatabase> alice;
    std::unique_ptr<MainDialog> window;
    HWND dialog = nullptr;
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
    Press(IDC_MAIN_LOADHISTORY);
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
    Press(IDC_MAIN_GETLATEST);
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

} // namespace
