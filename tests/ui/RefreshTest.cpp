// Refresh (F5, command IDM_MAIN_REFRESH) on the real main window against the
// test double, changed behind the window's back as another user would: what
// is expanded is listed again and merged into the nodes there, the selection
// and the expansion stay, a gone node takes the selection to its nearest
// remaining ancestor, the details and a loaded history are read again.
#include <windows.h>
#include <commctrl.h>
#include <algorithm>
#include <set>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "tests/ui/MainWindow.h"
#include "ui/MainDialogIds.h"

namespace {

using Names = std::vector<std::wstring>;

class RefreshTest : public MainWindowTest {
protected:
    // $/ with Web (a.txt, b.txt, Lib with c.txt and Deep with d.txt) and Docs
    // (r.txt); the window starts on $/Web.
    void SetUp() override {
        AddWeb();
        vss.File(L"$/Web/b.txt");
        vss.File(L"$/Web/Lib/c.txt");
        vss.File(L"$/Web/Lib/Deep/d.txt");
        vss.File(L"$/Docs/r.txt");
    }
    // The window on $/Web, expanded as the user opens it.
    void Start() {
        Open(Start::Succeeds);
        Show();
        Expand(L"$/Web");
        ASSERT_TRUE(Expanded(Find(L"$/Web")));
    }
    // The paths every listing of the refresh looked up.
    std::set<std::wstring> LookedUp() {
        std::set<std::wstring> paths;
        for (const fake::Call& call : vss.CallsOf(L"get_VSSItem")) paths.insert(call.Text(0));
        return paths;
    }
    size_t ChildrenFetched(const wchar_t* project) { return vss.Count(L"IVSSItems::get_Item", project); }
};

TEST_F(RefreshTest, F5InTheTreeShowsWhatChangedElsewhereAndKeepsTheExpansionAndTheSelection) {
    Start();
    Expand(L"$/Web/Lib");
    Select(L"$/Web/a.txt");
    HTREEITEM top = TreeView_GetRoot(Tree());
    HTREEITEM web = Find(L"$/Web");
    HTREEITEM a = Find(L"$/Web/a.txt");
    HTREEITEM b = Find(L"$/Web/b.txt");
    HTREEITEM lib = Find(L"$/Web/Lib");
    HTREEITEM docs = Find(L"$/Docs");
    ASSERT_EQ((Names{L"c.txt", L"Deep"}), ChildNames(lib));
    EXPECT_EQ(std::make_pair(2, 2), Pictures(b));
    EXPECT_EQ(L"3", ItemText(dialog, IDC_MAIN_VERSION));

    // Another user's work meanwhile.
    vss.File(L"$/Web/new.txt");
    vss.File(L"$/Web/Lib/c2.txt");
    vss.Project(L"$/Tools");
    vss.File(L"$/Docs/s.txt");
    vss.At(L"$/Web/b.txt").CheckedOut(VSSFILE_CHECKEDOUT, L"Bob");
    vss.At(L"$/Web/a.txt").CheckedOut(VSSFILE_CHECKEDOUT, L"Bob");
    vss.At(L"$/Web/a.txt").VersionNumber(4).versions.insert(vss.At(L"$/Web/a.txt").versions.begin(),
                                                            MakeVersion(4, L"Checked in $/Web"));
    vss.ClearCalls();
    PressF5(Tree());

    EXPECT_EQ((Names{L"Web", L"Docs", L"Tools"}), ChildNames(top));
    EXPECT_EQ((Names{L"a.txt", L"b.txt", L"Lib", L"new.txt"}), ChildNames(web));
    EXPECT_EQ((Names{L"c.txt", L"Deep", L"c2.txt"}), ChildNames(lib));
    EXPECT_EQ(std::make_pair(3, 3), Pictures(Find(L"$/Web/b.txt"))) << "checked out by Bob";
    EXPECT_EQ(std::make_pair(3, 3), Pictures(a)) << "the selected node too";
    EXPECT_EQ(std::make_pair(0, 1), Pictures(Find(L"$/Tools")));
    EXPECT_FALSE(HasButton(Find(L"$/Tools"))) << "an empty project";

    // The same nodes, expanded as they were, the selection where it was.
    EXPECT_EQ(web, Find(L"$/Web"));
    EXPECT_EQ(a, Find(L"$/Web/a.txt"));
    EXPECT_EQ(lib, Find(L"$/Web/Lib"));
    EXPECT_TRUE(Expanded(top));
    EXPECT_TRUE(Expanded(web));
    EXPECT_TRUE(Expanded(lib));
    EXPECT_EQ(a, TreeView_GetSelection(Tree()));
    EXPECT_EQ(L"4", ItemText(dialog, IDC_MAIN_VERSION)) << "the details are read again";
    EXPECT_EQ(L"VSSFILE_CHECKEDOUT (Bob)", ItemText(dialog, IDC_MAIN_CHECKOUT_STATUS));
    EXPECT_EQ(L"$/Web/a.txt", ItemText(dialog, IDC_MAIN_SSPATH));

    // Only what is expanded is listed: Docs and Deep keep their buttons
    // and are not read below them.
    EXPECT_EQ((std::set<std::wstring>{L"$/", L"$/Web", L"$/Web/Lib", L"$/Web/a.txt"}), LookedUp());
    EXPECT_EQ(0u, ChildrenFetched(L"$/Docs"));
    EXPECT_EQ(0u, ChildrenFetched(L"$/Web/Lib/Deep"));
    EXPECT_TRUE(HasButton(docs));
    EXPECT_EQ(nullptr, TreeView_GetChild(Tree(), docs));
    Expand(L"$/Docs");
    EXPECT_EQ((Names{L"r.txt", L"s.txt"}), ChildNames(docs));
    EXPECT_TRUE(driver.Seen().empty()) << "nothing is reported";
}

TEST_F(RefreshTest, NewItemsTakeTheirPlaceInTheServersOrder) {
    Start();
    HTREEITEM web = Find(L"$/Web");
    // Listed first and between two others.
    fake::Node& first = vss.File(L"$/Web/0.txt");
    fake::Node& middle = vss.File(L"$/Web/ab.txt");
    std::vector<fake::Node*>& children = vss.At(L"$/Web").children;
    children.erase(std::remove(children.begin(), children.end(), &first), children.end());
    children.erase(std::remove(children.begin(), children.end(), &middle), children.end());
    children.insert(children.begin(), &first);
    children.insert(children.begin() + 2, &middle);
    // The last node changes its look (no children left: no button) and one
    // more is listed after it.
    vss.At(L"$/Web/Lib/c.txt").Deleted();
    vss.At(L"$/Web/Lib/Deep").Deleted();
    vss.File(L"$/Web/z.txt");
    PressF5(Tree());
    EXPECT_EQ((Names{L"0.txt", L"a.txt", L"ab.txt", L"b.txt", L"Lib", L"z.txt"}), ChildNames(web));
    EXPECT_FALSE(HasButton(Find(L"$/Web/Lib")));
    EXPECT_EQ(L"$/Web", SelectedPath());
}

struct GoneCase {
    const char* name;
    std::vector<const wchar_t*> expand;
    const wchar_t* select;
    const wchar_t* gone;
    const wchar_t* selectedAfter;
};

TEST_F(RefreshTest, AGoneNodeDisappearsAndTheSelectionMovesToItsNearestRemainingAncestor) {
    const GoneCase cases[] = {
        {"the selected file", {}, L"$/Web/b.txt", L"$/Web/b.txt", L"$/Web"},
        {"a project above the selection", {L"$/Web/Lib", L"$/Web/Lib/Deep"}, L"$/Web/Lib/Deep/d.txt", L"$/Web/Lib",
         L"$/Web"},
        {"a node away from the selection", {}, L"$/Docs", L"$/Web/a.txt", L"$/Docs"},
        {"a top-level project", {}, L"$/Web", L"$/Web", L"$/"},
    };
    Start();
    for (const GoneCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const wchar_t* path : c.expand) Expand(path);
        Select(c.select);
        vss.At(c.gone).Deleted();
        PressF5(Tree());
        EXPECT_EQ(nullptr, Find(c.gone));
        EXPECT_EQ(c.selectedAfter, SelectedPath());
        EXPECT_EQ(c.selectedAfter, ItemText(dialog, IDC_MAIN_SSPATH)) << "the details follow the selection";
    }
    EXPECT_TRUE(driver.Seen().empty());
}

TEST_F(RefreshTest, ACollapsedProjectThatWasFilledIsListedAgainWhenItIsExpanded) {
    Start();
    Expand(L"$/Web/Lib");
    HTREEITEM lib = Find(L"$/Web/Lib");
    ASSERT_EQ((Names{L"c.txt", L"Deep"}), ChildNames(lib));
    TreeView_Expand(Tree(), lib, TVE_COLLAPSE);
    Pump(dialog, 10);
    vss.File(L"$/Web/Lib/late.txt");
    vss.ClearCalls();
    PressF5(Tree());
    EXPECT_EQ(0u, ChildrenFetched(L"$/Web/Lib"));
    EXPECT_EQ(nullptr, TreeView_GetChild(Tree(), lib));
    EXPECT_TRUE(HasButton(lib));
    EXPECT_FALSE(Expanded(lib));
    Expand(L"$/Web/Lib");
    EXPECT_TRUE(Expanded(lib));
    EXPECT_EQ((Names{L"c.txt", L"Deep", L"late.txt"}), ChildNames(lib));
}

TEST_F(RefreshTest, AProjectThatChangesItsKindOrEmptiesIsShownAsItIsNow) {
    Start();
    Expand(L"$/Web/Lib");
    HTREEITEM lib = Find(L"$/Web/Lib");
    // Lib loses its children; b.txt is now a project with a child.
    vss.At(L"$/Web/Lib/c.txt").Deleted();
    vss.At(L"$/Web/Lib/Deep").Deleted();
    vss.At(L"$/Web/b.txt").Type(VSSITEM_PROJECT);
    vss.File(L"$/Web/b.txt/inner.txt");
    PressF5(Tree());
    EXPECT_EQ(nullptr, TreeView_GetChild(Tree(), lib));
    EXPECT_FALSE(HasButton(lib));
    EXPECT_FALSE(Expanded(lib));
    EXPECT_EQ((Names{L"a.txt", L"b.txt", L"Lib"}), ChildNames(L"$/Web")) << "in their places";
    HTREEITEM b = Find(L"$/Web/b.txt");
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(std::make_pair(0, 1), Pictures(b));
    EXPECT_TRUE(HasButton(b));
    Expand(L"$/Web/b.txt");
    EXPECT_EQ((Names{L"inner.txt"}), ChildNames(b));

    // Children again under the emptied project: its next expansion lists them.
    vss.File(L"$/Web/Lib/again.txt");
    PressF5(Tree());
    lib = Find(L"$/Web/Lib");   // a node with nothing below it may be replaced in its place
    ASSERT_NE(nullptr, lib);
    EXPECT_TRUE(HasButton(lib));
    Expand(L"$/Web/Lib");
    EXPECT_TRUE(Expanded(lib));
    EXPECT_EQ((Names{L"again.txt"}), ChildNames(lib));
}

TEST_F(RefreshTest, F5InTheHistoryReadsItAgainAndKeepsTheSelectedVersion) {
    Start();
    Select(L"$/Web/a.txt");
    PressButton(IDC_MAIN_LOADHISTORY);
    ASSERT_EQ(3, ListView_GetItemCount(History()));
    SelectHistoryRow(1);   // version 2
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_GET)));

    fake::Node& a = vss.At(L"$/Web/a.txt");
    a.VersionNumber(4).versions.insert(a.versions.begin(), MakeVersion(4, L"Checked in $/Web"));
    PressF5(History());
    ASSERT_EQ(4, ListView_GetItemCount(History()));
    EXPECT_EQ(L"4", Cell(0, 0));
    EXPECT_EQ(2, SelectedHistoryRow());
    EXPECT_EQ(L"2", Cell(2, 0));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_GET))) << "the selected version can still be got";
    EXPECT_EQ(L"4", ItemText(dialog, IDC_MAIN_VERSION));
    EXPECT_EQ(L"$/Web/a.txt", SelectedPath());

    // A history that was not loaded is not loaded by a refresh.
    Select(L"$/Web/b.txt");
    vss.ClearCalls();
    PressF5(Tree());
    EXPECT_EQ(0, ListView_GetItemCount(History()));
    EXPECT_EQ(1u, vss.Count(L"get_Versions")) << "the details' last activity only";
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_GET)));
}

TEST_F(RefreshTest, TheCommandWorksFromAnywhereAndOtherKeysRefreshNothing) {
    Start();
    vss.File(L"$/Web/new.txt");
    vss.ClearCalls();
    const HWND tree = Tree();
    PostMessageW(tree, WM_KEYDOWN, VK_F4, 0x003E0001);
    Pump(dialog, 20);
    EXPECT_EQ(0u, vss.Count(L"get_Items")) << "another key";
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDM_MAIN_REFRESH, 0), 0);
    EXPECT_EQ((Names{L"a.txt", L"b.txt", L"Lib", L"new.txt"}), ChildNames(Find(L"$/Web")));
}

TEST_F(RefreshTest, AListingThatFailsChangesNothingBelowItsProject) {
    Start();
    Expand(L"$/Web/Lib");
    vss.At(L"$/Web/b.txt").Deleted();
    vss.File(L"$/Web/Lib/new.txt");
    vss.File(L"$/Docs2/x.txt");
    vss.Fail(L"IVSSItems::get_Item").On(L"$/Web").After(1).Describe(L"network gone");
    PressF5(Tree());
    EXPECT_EQ((Names{L"a.txt", L"b.txt", L"Lib"}), ChildNames(L"$/Web"));
    EXPECT_EQ((Names{L"c.txt", L"Deep"}), ChildNames(L"$/Web/Lib"));
    EXPECT_EQ((Names{L"Web", L"Docs", L"Docs2"}), ChildNames(TreeView_GetRoot(Tree()))) << "other listings are merged";
    EXPECT_EQ(L"$/Web", SelectedPath());
    EXPECT_TRUE(driver.Seen().empty()) << "nothing is reported";
    EXPECT_FALSE(fake::TakeErrorDescription()) << "nothing stays pending";
}

TEST_F(RefreshTest, WithoutADatabaseTheRefreshDoesNothing) {
    Open(Start::Fails);
    Show();
    PressF5(Tree());
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDM_MAIN_REFRESH, 0), 0);
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_EQ(nullptr, TreeView_GetRoot(Tree()));
    EXPECT_TRUE(driver.Seen().empty());
}

} // namespace
