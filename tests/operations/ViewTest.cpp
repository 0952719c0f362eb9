// View on the real main window against the test double: the selected version
// retrieved without a dialog into a folder of its own, handed to the opener
// that View's rule chooses for its name, every failure reported, the copies
// gone with the window and what a gone process left removed at the next start.
#include <windows.h>
#include <functional>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "operations/ItemCommands.h"
#include "operations/ViewFolder.h"
#include "operations/ViewOpener.h"
#include "tests/support/LocalFiles.h"
#include "tests/support/Programs.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/MainWindow.h"
#include "toolkit/Error.h"
#include "ui/MainDialogIds.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;
using testing_support::Exists;

// A missing path must be ruled out first: INVALID_FILE_ATTRIBUTES has all its bits set, so the
// read-only test alone would succeed for a file that is not there.
bool ReadOnly(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}
// A text shorter than the prefix gives false, because compare then sees two strings of different
// length.
bool StartsWith(const std::wstring& text, const std::wstring& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

enum class By { Association, Text };

// One record for each call of an opener. The content is read during the call, since the copy on
// disk goes with the window.
struct Opened {
    By by;
    HWND owner;
    std::wstring path;
    std::string content;   // what the file held when it was handed over
};

// A test calls Start, picks a history row, calls View and then reads what the two openers put into
// opened. Faults and results are set before View, because the openers look at them only when
// called.
class ViewTest : public MainWindowTest {
protected:
    void SetUp() override {
        AddWeb();
        for (const wchar_t* name : kOtherNames) {
            vss.File((std::wstring(L"$/Web/") + name).c_str()).VersionNumber(1).AddVersion(MakeVersion(1, L"Created"));
        }
        // The double retrieves nothing itself: its Get writes what the server would.
        vss.onCall = [](const fake::Call& call) {
            // The written text says a.txt whatever the item is called, so tests on other files
            // expect that wording too. The number in it tells which version was retrieved.
            if (call.member == L"Get" && call.itemVersion > 0)
                WriteFileBytes(call.Text(0), "version " + std::to_string(call.itemVersion) + " of a.txt\r\n");
        };
    }
    // The window on the history of $/Web/`name`, with both openers recording.
    void Start(const wchar_t* name = L"a.txt") {
        // The window must exist before it can be given openers, and it gets them before a test can
        // send the View command, so the recorders stand in for real programs.
        Open(Start::Succeeds);
        Show();
        ViewOpeners openers;
        openers.withAssociation = [this](HWND owner, const tk::String& path) {
            // openResult is read through this at each call, not when the lambda is made, so a test
            // may change it between two views.
            opened.push_back({By::Association, owner, path.c_str(), ReadFileBytes(path.c_str())});
            return openResult;
        };
        openers.asText = [this](HWND owner, const tk::String& path) {
            opened.push_back({By::Text, owner, path.c_str(), ReadFileBytes(path.c_str())});
            return textResult;
        };
        window->SetViewOpeners(openers);
        HWND tree = GetDlgItem(dialog, IDC_MAIN_TREE);
        // The wanted file is searched among the children of the selected project, so that node is
        // expanded first.
        TreeView_Expand(tree, TreeView_GetSelection(tree), TVE_EXPAND);
        const std::wstring path = std::wstring(L"$/Web/") + name;
        HTREEITEM node = TreeView_GetChild(tree, TreeView_GetSelection(tree));
        while (node && window->Tree().PathOf(node).c_str() != path) node = TreeView_GetNextSibling(tree, node);
        ASSERT_NE(nullptr, node) << fake::Utf8(path);
        TreeView_SelectItem(tree, node);
        fake::Press(dialog, IDC_MAIN_LOADHISTORY);
        // wcscmp is 0 only for a.txt, which has three versions; the other names were set up with
        // one.
        ASSERT_EQ(wcscmp(name, L"a.txt") ? 1 : 3, ListView_GetItemCount(History()));
    }
    // Sends the menu command straight to the dialog, then pumps messages for whatever it posted.
    // An expected box still waiting after that fails the test here.
    void View() {
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDM_MAIN_VIEW, 0), 0);
        Pump(dialog, 10);
        EXPECT_EQ(0u, driver.Remaining()) << "an expected box did not come";
    }

    std::vector<Opened> opened;
    // What the association opener answers. kNoAssociation here makes the window turn to the text
    // opener, whose answer is textResult.
    HRESULT openResult = S_OK;
    HRESULT textResult = S_OK;
    // Files beside a.txt, each with one version.
    static constexpr const wchar_t* kOtherNames[] = {L"x.bat", L"report\u202Etxt.exe", L"Makefile", L"RUN.CMD."};
};

TEST_F(ViewTest, TheSelectedVersionIsRetrievedWithoutADialogIntoItsOwnFolderAndOpened) {
    Start();
    // Rows run from newest to oldest: of three versions, row 0 is 3, row 1 is 2 and row 2 is 1.
    SelectHistoryRow(1);   // version 2
    vss.ClearCalls();
    View();
    EXPECT_TRUE(driver.Seen().empty()) << "no dialog, no box";

    const fake::Call* version = vss.Last(L"get_Version");
    ASSERT_NE(nullptr, version) << vss.DumpUtf8();
    // The argument is a VARIANT, so its type is checked as well as its value.
    EXPECT_EQ(VT_I4, version->Vt(0));
    EXPECT_EQ(2, version->Int(0));
    const fake::Call* get = vss.Last(L"Get");
    ASSERT_NE(nullptr, get) << vss.DumpUtf8();
    EXPECT_EQ(2, get->itemVersion);
    EXPECT_EQ(0, get->Int(1));

    ASSERT_EQ(1u, opened.size());
    const std::wstring path = opened[0].path;
    EXPECT_EQ(By::Association, opened[0].by);
    EXPECT_EQ(dialog, opened[0].owner);
    EXPECT_EQ(get->Text(0), path) << "the opener gets the file the server wrote";
    const std::wstring run = window->Views().RunFolder().c_str();
    // The backslash added to the root keeps a sibling folder whose name merely begins like the
    // root from passing.
    EXPECT_TRUE(StartsWith(run, std::wstring(ViewFolder::DefaultRoot().c_str()) + L"\\")) << fake::Utf8(run);
    EXPECT_EQ(run + L"\\1\\a.txt", path);
    EXPECT_EQ("version 2 of a.txt\r\n", opened[0].content);
    EXPECT_TRUE(ReadOnly(path));

    // Another view of the same file keeps the first copy as it is.
    SelectHistoryRow(2);
    View();
    ASSERT_EQ(2u, opened.size());
    // Each view takes the next numbered subfolder, so two versions of a.txt keep their real name
    // without overwriting each other.
    EXPECT_EQ(run + L"\\2\\a.txt", opened[1].path);
    EXPECT_EQ("version 1 of a.txt\r\n", ReadFileBytes(opened[1].path));
    EXPECT_EQ("version 2 of a.txt\r\n", ReadFileBytes(path));
    // Nothing is refreshed.
    EXPECT_EQ(3, ListView_GetItemCount(History()));
    EXPECT_EQ(2, ListView_GetNextItem(History(), -1, LVNI_SELECTED));

    // The copies go with the window.
    ASSERT_TRUE(Exists(run));
    DestroyWindow(dialog);
    window.reset();
    EXPECT_FALSE(Exists(run));
}

struct FailureCase {
    const char* name;
    std::function<void(fake::FakeVss&)> fault;
    HRESULT openResult;
    HRESULT textResult;
    // An empty string means that no box may appear.
    const wchar_t* box;   // null: the failure text of the opener used last
    bool gets;
    std::vector<By> opens;   // the openers, in the order they were asked
};

const HRESULT kNoAssociation = HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION);
// The rows follow the steps of a view: version, name, Get, opener. A failure before Get leaves
// gets false, and one before the opener leaves opens empty. A row with a null box needs at least
// one opener in opens, because the expected text is built from the last one.
const FailureCase kFailures[] = {
    {"version refused", [](fake::FakeVss& v) { v.Fail(L"get_Version").Describe(L"Version 2 was destroyed").Once(); },
     S_OK, S_OK, L"Version 2 was destroyed", false, {}},
    {"version not given", [](fake::FakeVss& v) { v.MissingOut(L"get_Version").Once(); }, S_OK, S_OK,
     itemcommands::kFailedText, false, {}},
    {"name unreadable", [](fake::FakeVss& v) { v.Fail(L"get_Name").Describe(L"The name is gone").Once(); }, S_OK,
     S_OK, L"The name is gone", false, {}},
    {"get refused", [](fake::FakeVss& v) { v.Fail(L"Get").Describe(L"The disk is full").Once(); }, S_OK, S_OK,
     L"The disk is full", true, {}},
    {"get fails silently", [](fake::FakeVss& v) { v.Fail(L"Get", E_FAIL).Once(); }, S_OK, S_OK,
     itemcommands::kFailedText, true, {}},
    {"the program fails", [](fake::FakeVss&) {}, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), S_OK, nullptr, true,
     {By::Association}},
    {"no program for the type: opened as text", [](fake::FakeVss&) {}, kNoAssociation, S_OK, L"", true,
     {By::Association, By::Text}},
    {"no program and no text viewer", [](fake::FakeVss&) {}, kNoAssociation, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
     nullptr, true, {By::Association, By::Text}},
};

TEST_F(ViewTest, EveryFailureIsReportedAndEndsTheView) {
    Start();
    SelectHistoryRow(1);
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.name);
        vss.ClearCalls();
        opened.clear();
        c.fault(vss);
        openResult = c.openResult;
        textResult = c.textResult;
        const size_t boxesBefore = driver.Seen().size();
        // Null and a real text both expect a box; only L"" does not. For null the wording is
        // compared after the view, since it contains the copy's path.
        const bool boxExpected = !c.box || *c.box;
        if (boxExpected) driver.ExpectBox(L"Korvane", c.box);
        View();
        EXPECT_EQ(c.gets ? 1u : 0u, vss.Count(L"Get")) << vss.DumpUtf8();
        ASSERT_EQ(c.opens.size(), opened.size());
        for (size_t i = 0; i < opened.size(); ++i) {
            EXPECT_EQ(c.opens[i], opened[i].by) << i;
            // The text opener must receive the copy already retrieved, not a second one.
            EXPECT_EQ(opened[0].path, opened[i].path) << "the same copy";
        }
        if (!boxExpected) {
            EXPECT_EQ(boxesBefore, driver.Seen().size()) << "no box";
        }
        if (!c.box) {
            // With two openers asked, the message carries the second error: ERROR_FILE_NOT_FOUND,
            // not the missing association.
            const HRESULT last = c.opens.back() == By::Text ? c.textResult : c.openResult;
            const std::wstring expected = opened[0].path + L" could not be opened. " + tk::SystemText(last).c_str();
            ASSERT_FALSE(driver.Seen().empty());
            EXPECT_EQ(expected, driver.Seen().back().text);
        }
        vss.ClearFaults();
    }
}

// The rule itself has its own table (TextOnlyTypesTest); here the window
// goes through it: a type that runs, a type hidden behind a right-to-left
// override, no extension, and a type behind a trailing dot.
TEST_F(ViewTest, AVersionThatCouldRunIsOpenedAsTextOnly) {
    // The copy's name can differ from the item's: the override character becomes an underscore and
    // the trailing dot is dropped.
    const struct {
        const wchar_t* item;
        const wchar_t* file;   // the copy's name
    } cases[] = {
        {L"x.bat", L"x.bat"},
        {L"report\u202Etxt.exe", L"report_txt.exe"},
        {L"Makefile", L"Makefile"},
        {L"RUN.CMD.", L"RUN.CMD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fake::Utf8(c.item));
        opened.clear();
        // Each case needs a fresh window and server, so those of the previous case are taken down
        // before Start builds new ones.
        if (dialog) DestroyWindow(dialog);
        window.reset();
        server.reset();
        Start(c.item);
        SelectHistoryRow(0);
        View();
        EXPECT_TRUE(driver.Seen().empty()) << "no box";
        ASSERT_EQ(1u, opened.size());
        EXPECT_EQ(By::Text, opened[0].by) << "never handed to the program of its type";
        const std::wstring& path = opened[0].path;
        // Without this the subtraction below could wrap round. For x.bat the last 6 characters
        // must be "\x.bat", which fixes the whole file name and not just its ending.
        ASSERT_GT(path.size(), wcslen(c.file));
        EXPECT_EQ(std::wstring(L"\\") + c.file, path.substr(path.size() - wcslen(c.file) - 1));
        EXPECT_EQ("version 1 of a.txt\r\n", opened[0].content) << "the copy was retrieved first";
    }
}

TEST_F(ViewTest, ARowWithoutAVersionOrNoRowViewsNothing) {
    Start();
    vss.ClearCalls();
    View();   // no row selected
    // Not limited by Once, so the fault still holds while the history is reloaded and the row is
    // built without a version number.
    vss.Fail(L"IVSSVersion::get_VersionNumber");
    fake::Press(dialog, IDC_MAIN_LOADHISTORY);
    SelectHistoryRow(0);
    View();
    EXPECT_EQ(0u, vss.Count(L"get_Version")) << vss.DumpUtf8();
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(driver.Seen().empty());
    EXPECT_TRUE(window->Views().RunFolder().IsEmpty()) << "no folder is made for nothing";
}

TEST_F(ViewTest, AStartRemovesTheCopiesAGoneProcessLeft) {
    // A run folder of a process that is surely gone: this id, another start.
    const tk::String root = ViewFolder::DefaultRoot();
    CreateDirectoryW(root, nullptr);
    // A process id can be used again, so the start time is part of the name. Our own id with a
    // start one less than ours therefore stands for another process.
    const std::wstring stale = std::wstring(root.c_str()) + L"\\" +
        ViewFolder::RunName(GetCurrentProcessId(), ViewFolder::ThisProcessStart() - 1, 1).c_str();
    ASSERT_TRUE(CreateDirectoryW(stale.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((stale + L"\\1").c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(stale + L"\\1\\a.txt", "left behind"));
    // Windows refuses to delete a read-only file, and viewed copies are read-only, so the removal
    // has to cope with that.
    ASSERT_TRUE(SetFileAttributesW((stale + L"\\1\\a.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    Open(Start::Succeeds);
    EXPECT_FALSE(Exists(stale));
    if (Exists(stale)) testsupport::RemoveTree(stale);
}

} // namespace
