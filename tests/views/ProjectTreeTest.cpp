// ProjectTree on the real main window template (dialog 129, tree 1005),
// against the test double; expansions arrive as real, reflected notifications.
#include <windows.h>
#include <commctrl.h>
#include <algorithm>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "tests/support/FakeVss.h"
#include "tests/views/TreeWindow.h"
#include "views/TreeRefresh.h"

namespace {

using Paths = std::vector<std::wstring>;

using treetest::Pump;
using treetest::TreeWindow;

// What the control holds for one node.
struct NodeInfo {
    std::wstring path;
    int image = -1;
    int selectedImage = -1;
    int buttons = -1;          // cChildren
    bool listed = false;       // has child nodes
    bool expanded = false;
    LPARAM data = -1;
};

class ProjectTreeTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(window.Create(nullptr), nullptr);
        ShowWindow(window.Handle(), SW_SHOWNOACTIVATE);
        Pump();
        ASSERT_NE(Tree(), nullptr);
    }
    void TearDown() override { EXPECT_FALSE(fake::TakeErrorDescription()) << "a dropped failure stayed pending"; }

    HWND Tree() const { return window.Tree(); }
    ProjectTree& tree() { return window.tree; }

    // A small database: a project whose name is a string prefix of another's.
    void MakeAlphaDatabase() {
        vss.Project(L"$/Alpha/Docs/Img");
        vss.File(L"$/Alpha/Docs/guide.txt");
        vss.File(L"$/Alpha/Docs/Img/p.png");
        vss.File(L"$/Alpha/x.txt");
        vss.File(L"$/Al/a1.txt");
        vss.File(L"$/readme.txt");
    }
    void Rebuild(const wchar_t* target) {
        tree().Rebuild(target, vss.NewDatabase());
        Pump();
    }

    NodeInfo Info(HTREEITEM node) const {
        NodeInfo info;
        TVITEMW item = {};
        item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_STATE | TVIF_PARAM;
        item.stateMask = TVIS_EXPANDED;
        item.hItem = node;
        if (!TreeView_GetItem(Tree(), &item)) return info;
        info.path = window.tree.PathOf(node).c_str();
        info.image = item.iImage;
        info.selectedImage = item.iSelectedImage;
        info.buttons = item.cChildren;
        info.listed = TreeView_GetChild(Tree(), node) != nullptr;
        info.expanded = (item.state & TVIS_EXPANDED) != 0;
        info.data = item.lParam;
        return info;
    }
    // Every node, depth first, in the control's order.
    std::vector<NodeInfo> Nodes() const {
        std::vector<NodeInfo> nodes;
        Walk(TreeView_GetRoot(Tree()), nodes);
        return nodes;
    }
    void Walk(HTREEITEM node, std::vector<NodeInfo>& nodes) const {
        for (; node; node = TreeView_GetNextSibling(Tree(), node)) {
            nodes.push_back(Info(node));
            Walk(TreeView_GetChild(Tree(), node), nodes);
        }
    }
    Paths AllPaths() const {
        Paths paths;
        for (const NodeInfo& n : Nodes()) paths.push_back(n.path);
        return paths;
    }
    Paths Listed() const {
        Paths paths;
        for (const NodeInfo& n : Nodes())
            if (n.listed) paths.push_back(n.path);
        return paths;
    }
    Paths Expanded() const {
        Paths paths;
        for (const NodeInfo& n : Nodes())
            if (n.expanded) paths.push_back(n.path);
        return paths;
    }
    // The child paths of a node, in order.
    Paths ChildrenOf(const wchar_t* path) {
        Paths paths;
        HTREEITEM node = Find(path);
        if (!node) return {L"(no node " + std::wstring(path) + L")"};
        for (HTREEITEM c = TreeView_GetChild(Tree(), node); c; c = TreeView_GetNextSibling(Tree(), c))
            paths.push_back(tree().PathOf(c).c_str());
        return paths;
    }
    std::wstring SelectedPath() const {
        HTREEITEM node = TreeView_GetSelection(Tree());
        return node ? std::wstring(window.tree.PathOf(node).c_str()) : L"(none)";
    }
    HTREEITEM Find(const wchar_t* path) const { return FindUnder(TreeView_GetRoot(Tree()), path); }
    HTREEITEM FindUnder(HTREEITEM node, const std::wstring& path) const {
        for (; node; node = TreeView_GetNextSibling(Tree(), node)) {
            if (path == window.tree.PathOf(node).c_str()) return node;
            if (HTREEITEM found = FindUnder(TreeView_GetChild(Tree(), node), path)) return found;
        }
        return nullptr;
    }
    NodeInfo InfoOf(const wchar_t* path) const {
        HTREEITEM node = Find(path);
        NodeInfo info;
        if (node) info = Info(node);
        return info;
    }
    // Expands through the control, which reports it to the window, which
    // passes it back to the tree.
    void Expand(const wchar_t* path, UINT action = TVE_EXPAND,
                const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        const testing::ScopedTrace caller(file, line, "called from here");
        HTREEITEM node = Find(path);
        ASSERT_NE(node, nullptr) << fake::Utf8(path);
        TreeView_Expand(Tree(), node, action);
        Pump();
    }
    // A click on the node's expand button.
    void ClickButton(const wchar_t* path, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        const testing::ScopedTrace caller(file, line, "called from here");
        HTREEITEM node = Find(path);
        ASSERT_NE(node, nullptr);
        RECT r = {};
        ASSERT_TRUE(TreeView_GetItemRect(Tree(), node, &r, TRUE));
        const int y = (r.top + r.bottom) / 2;
        for (int x = r.left; x >= 0; --x) {
            TVHITTESTINFO hit = {};
            hit.pt = {x, y};
            if (TreeView_HitTest(Tree(), &hit) == node && (hit.flags & TVHT_ONITEMBUTTON)) {
                SendMessageW(Tree(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
                SendMessageW(Tree(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
                Pump();
                return;
            }
        }
        FAIL() << "no expand button at " << fake::Utf8(path);
    }

    fake::FakeVss vss;
    TreeWindow window;
};

// ------------------------------------------------------------ Rebuild

struct TargetCase {
    const wchar_t* target;
    const wchar_t* selected;
    Paths listed;      // projects whose children are in the tree
    Paths expanded;
};

TEST_F(ProjectTreeTest, RebuildListsThePathToTheTargetAndSelectsIt) {
    MakeAlphaDatabase();
    const TargetCase cases[] = {
        {L"", L"(none)", {L"$/"}, {}},
        {L"$/", L"$/", {L"$/"}, {}},
        {L"$/Alpha/Docs", L"$/Alpha/Docs", {L"$/", L"$/Alpha", L"$/Alpha/Docs"}, {L"$/", L"$/Alpha"}},
        {L"$/Alpha/Docs/Img/p.png", L"$/Alpha/Docs/Img/p.png",
         {L"$/", L"$/Alpha", L"$/Alpha/Docs", L"$/Alpha/Docs/Img"},
         {L"$/", L"$/Alpha", L"$/Alpha/Docs", L"$/Alpha/Docs/Img"}},
        {L"$/Al", L"$/Al", {L"$/", L"$/Al"}, {L"$/"}},
        // gone: the existing part of the path is listed, nothing selected
        {L"$/Alpha/Gone/Deeper", L"(none)", {L"$/", L"$/Alpha"}, {}},
        // paths compare case-sensitively, whatever the server's lookups do
        {L"$/alpha/docs", L"(none)", {L"$/"}, {}},
        {L"$/Alpha/docs", L"(none)", {L"$/", L"$/Alpha"}, {}},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(fake::Utf8(c.target));
        vss.ClearCalls();
        const int changes = window.selectionChanges;
        Rebuild(c.target);
        EXPECT_EQ(SelectedPath(), c.selected);
        // The main window hears of the selection at once (it shows the details).
        if (std::wstring(c.selected) != L"(none)") {
            EXPECT_GT(window.selectionChanges, changes);
        }
        EXPECT_EQ(Listed(), c.listed);
        EXPECT_EQ(Expanded(), c.expanded);
        // The top project and its children are always there.
        EXPECT_EQ(ChildrenOf(L"$/"), (Paths{L"$/Alpha", L"$/Al", L"$/readme.txt"}));
        // One lookup only: the expansions that the selection causes start no fill.
        EXPECT_EQ(vss.Count(L"get_VSSItem"), 1u) << vss.DumpUtf8();
    }
}

TEST_F(ProjectTreeTest, ASiblingWhoseNameIsAPrefixOfTheTargetsIsNotListed) {
    MakeAlphaDatabase();
    Rebuild(L"$/Alpha/Docs");
    EXPECT_EQ(ChildrenOf(L"$/Al"), Paths{});
    EXPECT_EQ(InfoOf(L"$/Al").buttons, 1);                 // still expandable
    EXPECT_EQ(vss.Count(L"get_Items", L"$/Al"), 1u);       // for its button only
    EXPECT_EQ(vss.Count(L"IVSSItems::get_Item", L"$/Al"), 0u);
    // Expanding it later fills it on demand.
    Expand(L"$/Al");
    EXPECT_EQ(ChildrenOf(L"$/Al"), Paths{L"$/Al/a1.txt"});
}

TEST_F(ProjectTreeTest, EveryListedProjectFetchesItsChildCollectionOnceAndTheCollectionCountsFromOne) {
    MakeAlphaDatabase();
    Rebuild(L"$/Alpha/Docs");
    for (const wchar_t* project : {L"$/", L"$/Alpha", L"$/Al", L"$/Alpha/Docs", L"$/Alpha/Docs/Img"}) {
        EXPECT_EQ(vss.Count(L"get_Items", project), 1u) << fake::Utf8(project);
        const fake::Call* items = vss.Last(L"get_Items", project);
        ASSERT_NE(items, nullptr);
        EXPECT_EQ(items->Int(0), 0) << "deleted children are not asked for";
    }
    const std::vector<fake::Call> fetches = vss.CallsOf(L"IVSSItems::get_Item", L"$/Alpha");
    ASSERT_EQ(fetches.size(), 2u);
    EXPECT_EQ(fetches[0].Vt(0), VT_I4);
    EXPECT_EQ(fetches[0].Int(0), 1);
    EXPECT_EQ(fetches[1].Int(0), 2);
    // The children of the target are listed, but not theirs.
    EXPECT_EQ(vss.Count(L"IVSSItems::get_Item", L"$/Alpha/Docs/Img"), 0u);
    // The lookup of the top asks for no deleted item.
    const fake::Call* lookup = vss.Last(L"get_VSSItem");
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(lookup->Text(0), L"$/");
    EXPECT_EQ(lookup->Int(1), 0);
}

TEST_F(ProjectTreeTest, NodesHoldTextAndPicturesOnlyInTheServersOrder) {
    vss.File(L"$/zeta.txt");
    vss.Project(L"$/Beta");
    vss.File(L"$/alpha.txt");
    Rebuild(L"$/");
    EXPECT_EQ(ChildrenOf(L"$/"), (Paths{L"$/zeta.txt", L"$/Beta", L"$/alpha.txt"}));   // never sorted
    for (const NodeInfo& n : Nodes()) EXPECT_EQ(n.data, 0) << fake::Utf8(n.path);
    // The top node shows "$/" without asking for its name.
    EXPECT_EQ(vss.Count(L"get_Name", L"$/"), 0u);
}

TEST_F(ProjectTreeTest, ARebuildReplacesTheTreeAndLetsTheOldDatabaseGo) {
    MakeAlphaDatabase();
    Rebuild(L"$/Alpha");
    ASSERT_EQ(SelectedPath(), L"$/Alpha");

    fake::FakeVss other;
    other.File(L"$/Other/o.txt");
    tree().Rebuild(L"$/Other/o.txt", other.NewDatabase());
    Pump();
    EXPECT_EQ(vss.LiveDatabases(), 0);
    EXPECT_EQ(AllPaths(), (Paths{L"$/", L"$/Other", L"$/Other/o.txt"}));
    EXPECT_EQ(SelectedPath(), L"$/Other/o.txt");
    tk::ComPtr<IVSSItem> item = tree().SelectedItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(other.Count(L"get_VSSItem"), 2u);
    EXPECT_EQ(vss.Count(L"get_VSSItem"), 1u);
}

TEST_F(ProjectTreeTest, RebuildWithoutADatabaseOrWithoutTheTopLeavesTheTreeEmpty) {
    MakeAlphaDatabase();
    Rebuild(L"$/Alpha");
    ASSERT_GT(TreeView_GetCount(Tree()), 0u);

    tree().Rebuild(L"$/Alpha", tk::ComPtr<IVSSDatabase>());
    Pump();
    EXPECT_EQ(TreeView_GetCount(Tree()), 0u);
    EXPECT_EQ(SelectedPath(), L"(none)");

    vss.Fail(L"get_VSSItem").Describe(L"database broken");
    Rebuild(L"$/Alpha");
    EXPECT_EQ(TreeView_GetCount(Tree()), 0u);
    EXPECT_FALSE(fake::TakeErrorDescription());

    vss.ClearFaults();
    vss.MissingOut(L"get_VSSItem");
    Rebuild(L"$/Alpha");
    EXPECT_EQ(TreeView_GetCount(Tree()), 0u);

    // The tree is still usable afterwards.
    vss.ClearFaults();
    Rebuild(L"$/Alpha");
    EXPECT_EQ(SelectedPath(), L"$/Alpha");
}

// ------------------------------------------------------------ pictures and buttons

struct LookCase {
    const wchar_t* path;
    int image, selectedImage, buttons;
};

// The same items listed at Rebuild (InsertItem) and on demand (ExpandChildren).
TEST_F(ProjectTreeTest, PicturesAndExpandButtonsFollowTypeCheckOutStateAndChildren) {
    vss.File(L"$/Box/plain.txt");
    vss.File(L"$/Box/theirs.txt").CheckedOut(VSSFILE_CHECKEDOUT, L"Bob");
    vss.File(L"$/Box/mine.txt").CheckedOut(VSSFILE_CHECKEDOUT_ME, L"Admin");
    vss.File(L"$/Box/odd.txt").CheckedOut(7);
    vss.File(L"$/Box/Full/f.txt");
    vss.Project(L"$/Box/Empty");
    vss.File(L"$/Box/Deleted/gone.txt").Deleted();
    vss.Project(L"$/Box/Locked").CheckedOut(VSSFILE_CHECKEDOUT);     // a project's state shows nothing
    vss.File(L"$/Box/strange").Type(5);
    const LookCase cases[] = {
        {L"$/Box/plain.txt", 2, 2, 0},
        {L"$/Box/theirs.txt", 3, 3, 0},
        {L"$/Box/mine.txt", 3, 3, 0},
        {L"$/Box/odd.txt", 3, 3, 0},
        {L"$/Box/Full", 0, 1, 1},
        {L"$/Box/Empty", 0, 1, 0},
        {L"$/Box/Deleted", 0, 1, 0},
        {L"$/Box/Locked", 0, 1, 0},
        {L"$/Box/strange", 0, 0, 0},
    };
    for (int onDemand = 0; onDemand < 2; ++onDemand) {
        SCOPED_TRACE(onDemand ? "on demand" : "at rebuild");
        vss.ClearCalls();
        if (onDemand) {
            Rebuild(L"");
            EXPECT_EQ(InfoOf(L"$/Box").buttons, 1);
            Expand(L"$/Box");
        } else {
            Rebuild(L"$/Box");
        }
        ASSERT_EQ(ChildrenOf(L"$/Box").size(), sizeof(cases) / sizeof(cases[0]));
        for (const LookCase& c : cases) {
            const NodeInfo n = InfoOf(c.path);
            EXPECT_EQ(n.image, c.image) << fake::Utf8(c.path);
            EXPECT_EQ(n.selectedImage, c.selectedImage) << fake::Utf8(c.path);
            EXPECT_EQ(n.buttons, c.buttons) << fake::Utf8(c.path);
            EXPECT_FALSE(n.listed) << fake::Utf8(c.path);
        }
        // At rebuild the state is read for every item; on demand for files only.
        EXPECT_EQ(vss.Count(L"get_IsCheckedOut", L"$/Box/Full"), onDemand ? 0u : 1u);
        EXPECT_EQ(vss.Count(L"get_IsCheckedOut", L"$/Box/plain.txt"), 1u);
        EXPECT_EQ(vss.Count(L"get_Items", L"$/Box/plain.txt"), 0u);
    }
}

// Unreadable type or state: the item shows as "other" (plain folder, no
// button, no collection asked for), or as not checked out.
TEST_F(ProjectTreeTest, AnUnreadableTypeShowsAPlainItemAndAnUnreadableStateNoCheckMark) {
    vss.File(L"$/Box/Proj/inner.txt");
    vss.File(L"$/Box/theirs.txt").CheckedOut(VSSFILE_CHECKEDOUT, L"Bob");
    vss.File(L"$/Box/after.txt");
    vss.Fail(L"get_Type").On(L"$/Box/Proj").Describe(L"type lost");
    vss.Fail(L"get_IsCheckedOut").On(L"$/Box/theirs.txt").Describe(L"state lost");
    Rebuild(L"$/Box");
    EXPECT_EQ(ChildrenOf(L"$/Box"), (Paths{L"$/Box/Proj", L"$/Box/theirs.txt", L"$/Box/after.txt"}));
    const NodeInfo proj = InfoOf(L"$/Box/Proj");
    EXPECT_EQ(proj.image, 0);
    EXPECT_EQ(proj.selectedImage, 0);
    EXPECT_EQ(proj.buttons, 0);
    EXPECT_EQ(vss.Count(L"get_Items", L"$/Box/Proj"), 0u);
    EXPECT_EQ(InfoOf(L"$/Box/theirs.txt").image, 2);
    EXPECT_FALSE(fake::TakeErrorDescription());
}

// ------------------------------------------------------------ failures in InsertItem

struct InsertFailure {
    const wchar_t* member;
    const wchar_t* on;
    bool missingOut;
    int after;
    Paths children;    // of $/Box afterwards
};

TEST_F(ProjectTreeTest, AFailureInsideOneItemLeavesOnlyThatItemOut) {
    vss.File(L"$/Box/a.txt");
    vss.File(L"$/Box/Sub/s.txt");
    vss.File(L"$/Box/c.txt");
    const Paths all = {L"$/Box/a.txt", L"$/Box/Sub", L"$/Box/c.txt"};
    const InsertFailure cases[] = {
        {L"get_Name", L"$/Box/a.txt", false, 0, {L"$/Box/Sub", L"$/Box/c.txt"}},
        {L"get_Name", L"$/Box/Sub", false, 0, {L"$/Box/a.txt", L"$/Box/c.txt"}},
        {L"get_Name", L"$/Box/Sub", true, 0, {L"$/Box/a.txt", L"$/Box/c.txt"}},
        {L"get_Items", L"$/Box/Sub", false, 0, {L"$/Box/a.txt", L"$/Box/c.txt"}},
        {L"get_Items", L"$/Box/Sub", true, 0, {L"$/Box/a.txt", L"$/Box/c.txt"}},
        {L"IVSSItems::get_Item", L"$/Box", true, 1, {L"$/Box/a.txt", L"$/Box/c.txt"}},
        {L"IVSSItems::get_Item", L"$/Box", false, 2, {L"$/Box/a.txt", L"$/Box/Sub"}},
        // unexamined: the count of a child project
        {L"IVSSItems::get_Count", L"$/Box/Sub", false, 0, all},
    };
    for (const InsertFailure& c : cases) {
        SCOPED_TRACE(fake::Utf8(std::wstring(c.member) + L" on " + c.on));
        vss.ClearFaults();
        fake::Fault& fault = c.missingOut ? vss.MissingOut(c.member) : vss.Fail(c.member).Describe(L"failed");
        fault.On(c.on).After(c.after).Once();
        Rebuild(L"$/Box");
        EXPECT_EQ(ChildrenOf(L"$/Box"), c.children);
        EXPECT_EQ(SelectedPath(), L"$/Box");
        EXPECT_FALSE(fake::TakeErrorDescription()) << "a dropped failure stayed pending";
    }
    // The count of $/Box/Sub could not be read: no button.
    EXPECT_EQ(InfoOf(L"$/Box/Sub").buttons, 0);
}

// A server may leave a description beside a success code (S_FALSE, no
// value); the tree reports nothing, so a rebuild and an on-demand fill leave
// nothing pending that a later command would take for its own failure.
TEST_F(ProjectTreeTest, ADescriptionBesideASuccessCodeIsDroppedByRebuildAndFill) {
    const wchar_t* const members[] = {L"get_Name", L"get_Type", L"get_IsCheckedOut", L"get_Items"};
    for (const wchar_t* member : members) {
        SCOPED_TRACE(fake::Utf8(member));
        fake::FakeVss vss;
        vss.File(L"$/Box/a.txt");
        vss.File(L"$/Box/Sub/s.txt");
        vss.MissingOut(member).Status(S_FALSE).Describe(L"half done");
        tree().Rebuild(L"$/Box", vss.NewDatabase());
        Pump();
        EXPECT_FALSE(fake::TakeErrorDescription()) << "after the rebuild";
        HTREEITEM sub = Find(L"$/Box/Sub");
        if (sub) {
            TreeView_Expand(Tree(), sub, TVE_EXPAND);
            Pump();
            EXPECT_FALSE(fake::TakeErrorDescription()) << "after the fill";
        }
    }
}

TEST_F(ProjectTreeTest, AnUnnamedProjectOnTheWayToTheTargetTakesItsPathWithIt) {
    MakeAlphaDatabase();
    vss.Fail(L"get_Name").On(L"$/Alpha").Describe(L"failed");
    Rebuild(L"$/Alpha/Docs");
    EXPECT_EQ(SelectedPath(), L"(none)");
    EXPECT_EQ(ChildrenOf(L"$/"), (Paths{L"$/Al", L"$/readme.txt"}));
}

// ------------------------------------------------------------ on-demand fill

TEST_F(ProjectTreeTest, ExpandingAProjectListsItsChildrenOnceAndOnlyThem) {
    MakeAlphaDatabase();
    Rebuild(L"");
    vss.ClearCalls();
    Expand(L"$/Alpha");
    EXPECT_EQ(ChildrenOf(L"$/Alpha"), (Paths{L"$/Alpha/Docs", L"$/Alpha/x.txt"}));
    EXPECT_TRUE(InfoOf(L"$/Alpha").expanded);
    EXPECT_EQ(InfoOf(L"$/Alpha/Docs").buttons, 1);
    EXPECT_FALSE(InfoOf(L"$/Alpha/Docs").listed);            // not filled further
    ASSERT_EQ(vss.Count(L"get_VSSItem"), 1u);
    EXPECT_EQ(vss.Last(L"get_VSSItem")->Text(0), L"$/Alpha");
    EXPECT_EQ(vss.Last(L"get_VSSItem")->Int(1), 0);

    // Collapsed and expanded again: the server is not asked again.
    Expand(L"$/Alpha", TVE_COLLAPSE);
    EXPECT_FALSE(InfoOf(L"$/Alpha").expanded);
    vss.ClearCalls();
    Expand(L"$/Alpha");
    EXPECT_TRUE(InfoOf(L"$/Alpha").expanded);
    EXPECT_EQ(vss.CallCount(), 0u) << vss.DumpUtf8();
    EXPECT_EQ(ChildrenOf(L"$/Alpha").size(), 2u);
}

TEST_F(ProjectTreeTest, ExpandingAProjectListedAtRebuildMakesNoServerCall) {
    MakeAlphaDatabase();
    Rebuild(L"$/Alpha/Docs");
    ASSERT_FALSE(InfoOf(L"$/Alpha/Docs").expanded);
    vss.File(L"$/Alpha/Docs/late.txt");     // added by another user: shows after the next rebuild
    vss.ClearCalls();
    Expand(L"$/Alpha/Docs");
    EXPECT_TRUE(InfoOf(L"$/Alpha/Docs").expanded);
    EXPECT_EQ(vss.CallCount(), 0u) << vss.DumpUtf8();
    EXPECT_EQ(ChildrenOf(L"$/Alpha/Docs"), (Paths{L"$/Alpha/Docs/Img", L"$/Alpha/Docs/guide.txt"}));
}

// The fill's own expansion of a node that got no children reports itself
// again while the fill runs; it must not start another fill.
TEST_F(ProjectTreeTest, AProjectEmptiedSinceItWasListedIsAskedOnceAndStaysEmpty) {
    vss.File(L"$/Box/a.txt");
    Rebuild(L"");
    ASSERT_EQ(InfoOf(L"$/Box").buttons, 1);
    vss.At(L"$/Box/a.txt").Deleted();        // by another user
    vss.ClearCalls();
    Expand(L"$/Box");
    EXPECT_EQ(ChildrenOf(L"$/Box"), Paths{});
    EXPECT_EQ(vss.Count(L"get_VSSItem"), 1u) << vss.DumpUtf8();
}

TEST_F(ProjectTreeTest, AClickOnTheExpandButtonFillsTheProject) {
    MakeAlphaDatabase();
    Rebuild(L"$/");
    Expand(L"$/");
    ASSERT_FALSE(InfoOf(L"$/Al").listed);
    ClickButton(L"$/Al");
    EXPECT_EQ(ChildrenOf(L"$/Al"), Paths{L"$/Al/a1.txt"});
    EXPECT_TRUE(InfoOf(L"$/Al").expanded);
}

TEST_F(ProjectTreeTest, ACollapseStartsNoFill) {
    MakeAlphaDatabase();
    Rebuild(L"$/");
    Expand(L"$/");
    vss.ClearCalls();
    Expand(L"$/Alpha", TVE_COLLAPSE);
    Expand(L"$/Alpha", TVE_COLLAPSE | TVE_COLLAPSERESET);
    // The control sends nothing for collapsing a node that is not expanded, so
    // the notification a collapse would bring is also delivered as the tree
    // sends it to its parent, which passes it back: a plain collapse, and an
    // action carrying both the collapse and the expand flag.
    for (UINT action : {static_cast<UINT>(TVE_COLLAPSE), static_cast<UINT>(TVE_COLLAPSE | TVE_EXPAND)}) {
        NMTREEVIEWW change = {};
        change.hdr.hwndFrom = Tree();
        change.hdr.idFrom = IDC_MAIN_TREE;
        change.hdr.code = TVN_ITEMEXPANDINGW;
        change.action = action;
        change.itemNew.mask = TVIF_HANDLE;
        change.itemNew.hItem = Find(L"$/Alpha");
        SendMessageW(window.Handle(), WM_NOTIFY, IDC_MAIN_TREE, reinterpret_cast<LPARAM>(&change));
    }
    EXPECT_EQ(vss.CallCount(), 0u) << vss.DumpUtf8();
    EXPECT_FALSE(InfoOf(L"$/Alpha").listed);
}

// A click that collapses a project with a selected node inside moves the
// selection to the project; the move is notified (some tree controls make it
// silently, and the details would go on describing the hidden item).
TEST_F(ProjectTreeTest, CollapsingAroundTheSelectionSelectsTheProjectWithANotification) {
    MakeAlphaDatabase();
    Rebuild(L"$/Alpha/Docs/guide.txt");
    ASSERT_EQ(TreeView_GetSelection(Tree()), Find(L"$/Alpha/Docs/guide.txt"));
    const int before = window.selectionChanges;
    ClickButton(L"$/Alpha");
    EXPECT_EQ(TreeView_GetSelection(Tree()), Find(L"$/Alpha"));
    EXPECT_EQ(1, window.selectionChanges - before);
    EXPECT_FALSE(InfoOf(L"$/Alpha").expanded);

    // Collapsing a project beside the selection leaves it alone.
    ClickButton(L"$/Alpha");
    Expand(L"$/Alpha/Docs");
    TreeView_SelectItem(Tree(), Find(L"$/Alpha/x.txt"));
    Pump();
    const int beside = window.selectionChanges;
    ClickButton(L"$/Alpha/Docs");
    EXPECT_EQ(TreeView_GetSelection(Tree()), Find(L"$/Alpha/x.txt"));
    EXPECT_EQ(beside, window.selectionChanges);
}

struct FillFailure {
    const wchar_t* member;
    const wchar_t* on;
    bool missingOut;
    int after;
    Paths children;    // of $/Box afterwards
};

// Examined calls end the fill and keep what came before; unexamined ones
// do not stop it.
TEST_F(ProjectTreeTest, AFailureInsideAnOnDemandFillKeepsTheChildrenBeforeIt) {
    vss.File(L"$/Box/a.txt");
    vss.File(L"$/Box/b.txt");
    vss.File(L"$/Box/C/c.txt");
    vss.File(L"$/Box/d.txt");
    vss.Project(L"$/Box/E");
    const Paths all = {L"$/Box/a.txt", L"$/Box/b.txt", L"$/Box/C", L"$/Box/d.txt", L"$/Box/E"};
    const FillFailure cases[] = {
        {L"get_VSSItem", nullptr, false, 0, {}},
        {L"get_VSSItem", nullptr, true, 0, {}},
        {L"IVSSItems::get_Item", L"$/Box", false, 2, {L"$/Box/a.txt", L"$/Box/b.txt"}},
        {L"IVSSItems::get_Item", L"$/Box", true, 2, {L"$/Box/a.txt", L"$/Box/b.txt"}},
        {L"get_IsCheckedOut", L"$/Box/d.txt", false, 0, {L"$/Box/a.txt", L"$/Box/b.txt", L"$/Box/C"}},
        {L"get_Items", L"$/Box/C", false, 0, {L"$/Box/a.txt", L"$/Box/b.txt"}},
        {L"get_Items", L"$/Box/C", true, 0, {L"$/Box/a.txt", L"$/Box/b.txt"}},
        // a child without a name is left out, the fill goes on
        {L"get_Name", L"$/Box/C", false, 0, {L"$/Box/a.txt", L"$/Box/b.txt", L"$/Box/d.txt", L"$/Box/E"}},
        {L"get_Name", L"$/Box/C", true, 0, {L"$/Box/a.txt", L"$/Box/b.txt", L"$/Box/d.txt", L"$/Box/E"}},
        {L"get_Type", L"$/Box/C", false, 0, all},
        {L"IVSSItems::get_Count", L"$/Box/C", false, 0, all},
    };
    for (const FillFailure& c : cases) {
        SCOPED_TRACE(fake::Utf8(std::wstring(c.member) + L" on " + (c.on ? c.on : L"the database")));
        vss.ClearFaults();
        Rebuild(L"");
        fake::Fault& fault = c.missingOut ? vss.MissingOut(c.member) : vss.Fail(c.member).Describe(L"failed");
        if (c.on) fault.On(c.on);
        fault.After(c.after).Once();
        Expand(L"$/Box");
        EXPECT_EQ(ChildrenOf(L"$/Box"), c.children);
        EXPECT_FALSE(fake::TakeErrorDescription()) << "a dropped failure stayed pending";
        // Once something is listed, it is never listed again.
        if (!c.children.empty()) {
            vss.ClearFaults();
            Expand(L"$/Box", TVE_COLLAPSE);
            vss.ClearCalls();
            Expand(L"$/Box");
            EXPECT_EQ(vss.CallCount(), 0u);
            EXPECT_EQ(ChildrenOf(L"$/Box"), c.children);
        }
    }
    // Type or count unreadable: a plain item without a button.
    EXPECT_EQ(InfoOf(L"$/Box/C").buttons, 0);
}

// ------------------------------------------------------------ long names

TEST_F(ProjectTreeTest, ALongNameTakesPartInPathsWhole) {
    for (size_t length : {259u, 260u, 300u, 1100u}) {
        SCOPED_TRACE(length);
        const std::wstring name(length, L'N');
        const std::wstring project = L"$/Deep/" + name;
        const std::wstring file = project + L"/f.txt";
        fake::FakeVss db;
        db.File(file.c_str());
        if (length > 259) db.File((L"$/Deep/" + name.substr(0, 259) + L"/g.txt").c_str());   // what a cut name would reach

        tree().Rebuild(file.c_str(), db.NewDatabase());
        Pump();
        EXPECT_EQ(SelectedPath(), file);
        tk::ComPtr<IVSSItem> item = tree().SelectedItem();
        ASSERT_TRUE(item);
        tk::BStr spec;
        ASSERT_EQ(item->get_Spec(spec.Put()), S_OK);
        EXPECT_EQ(std::wstring(spec.ToString().c_str()), file);

        // And on demand.
        tree().Rebuild(L"", db.NewDatabase());
        Pump();
        db.ClearCalls();
        Expand(L"$/");
        Expand(L"$/Deep");
        Expand(project.c_str());
        ASSERT_NE(db.Last(L"get_VSSItem"), nullptr);
        EXPECT_EQ(db.Last(L"get_VSSItem")->Text(0), project);
        EXPECT_EQ(ChildrenOf(project.c_str()), Paths{file});
        tree().Rebuild(L"", tk::ComPtr<IVSSDatabase>());
    }
}

// ------------------------------------------------------------ hidden characters

// The text the control holds for a node, read into a buffer of the test's own.
std::wstring ControlText(HWND tree, HTREEITEM node) {
    wchar_t buffer[1024] = {};
    TVITEMW item = {};
    item.mask = TVIF_TEXT;
    item.hItem = node;
    item.pszText = buffer;
    item.cchTextMax = 1024;
    if (!SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return L"(unreadable)";
    return item.pszText ? item.pszText : L"(none)";
}

TEST_F(ProjectTreeTest, ANameWithAHiddenCharacterShowsItAsAnEscapeAndKeepsItsPath) {
    const struct {
        const wchar_t* name;
        const wchar_t* shown;
    } cases[] = {
        {L"report\u202Etxt.bat", L"report<U+202E>txt.bat"},
        {L"a\u200Bb\u200Dc\uFEFF", L"a<U+200B>b<U+200D>c<U+FEFF>"},
        {L"\u2066x\u2069\u200E\u061C", L"<U+2066>x<U+2069><U+200E><U+061C>"},
        {L"tab\there\u0085", L"tab<U+0009>here<U+0085>"},
        {L"tag\U000E0041", L"tag<U+E0041>"},
        {L"lone\xD800", L"lone<U+D800>"},
        {L"x<U+202E>y", L"x<U+003C>U+202E>y"},
        {L"R\u00E9sum\u00E9.txt", L"R\u00E9sum\u00E9.txt"},
        {L"\u65E5\u672C\u8A9E", L"\u65E5\u672C\u8A9E"},
        {L"\U0001F600 \u2764\uFE0F.txt", L"\U0001F600 \u2764\uFE0F.txt"},
        {L"a<b>.txt", L"a<b>.txt"},
    };
    // Each name is a project holding one file, so both fills meet it.
    for (const auto& c : cases) vss.File((std::wstring(L"$/P/") + c.name + L"/f.txt").c_str());
    Rebuild(L"$/P");
    Expand(L"$/P");
    const HTREEITEM p = Find(L"$/P");
    ASSERT_NE(nullptr, p);
    std::vector<HTREEITEM> nodes;
    for (const auto& c : cases) {
        SCOPED_TRACE(fake::Utf8(c.name));
        const std::wstring path = std::wstring(L"$/P/") + c.name;
        HTREEITEM node = nullptr;
        for (HTREEITEM child = TreeView_GetChild(Tree(), p); child; child = TreeView_GetNextSibling(Tree(), child)) {
            if (ControlText(Tree(), child) == c.shown) node = child;
        }
        ASSERT_NE(nullptr, node) << "no node shows " << fake::Utf8(c.shown);
        EXPECT_EQ(path, std::wstring(tree().PathOf(node).c_str()));
        nodes.push_back(node);

        // The item is looked up by its real name, for the selection and an expansion.
        TreeView_SelectItem(Tree(), node);
        Pump();
        vss.ClearCalls();
        ASSERT_TRUE(tree().SelectedItem());
        ASSERT_NE(nullptr, vss.Last(L"get_VSSItem"));
        EXPECT_EQ(path, vss.Last(L"get_VSSItem")->Text(0));
        Expand(path.c_str());
        EXPECT_EQ(ChildrenOf(path.c_str()), Paths{path + L"/f.txt"});
    }
    // A refresh finds every node again by its name: none is added or replaced.
    vss.ClearCalls();
    TreeRefresh(tree()).Run();
    Pump();
    size_t children = 0;
    for (HTREEITEM child = TreeView_GetChild(Tree(), p); child; child = TreeView_GetNextSibling(Tree(), child))
        ++children;
    EXPECT_EQ(sizeof(cases) / sizeof(cases[0]), children);
    for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(cases[i].shown, ControlText(Tree(), nodes[i])) << i;
        EXPECT_EQ(std::wstring(L"$/P/") + cases[i].name + L"/f.txt",
                  ChildrenOf((std::wstring(L"$/P/") + cases[i].name).c_str()).at(0)) << i;
    }
}

// ------------------------------------------------------------ SelectedItem

TEST_F(ProjectTreeTest, SelectedItemLooksThePathUpAndGivesNoneWithoutASelectionOrAnItem) {
    MakeAlphaDatabase();
    Rebuild(L"");
    vss.ClearCalls();
    EXPECT_FALSE(tree().SelectedItem());
    EXPECT_EQ(vss.CallCount(), 0u);

    Rebuild(L"$/Alpha/x.txt");
    vss.ClearCalls();
    tk::ComPtr<IVSSItem> item = tree().SelectedItem();
    ASSERT_TRUE(item);
    ASSERT_EQ(vss.Count(L"get_VSSItem"), 1u);
    EXPECT_EQ(vss.Last(L"get_VSSItem")->Text(0), L"$/Alpha/x.txt");
    EXPECT_EQ(vss.Last(L"get_VSSItem")->Int(1), 0);

    // The item went away since it was listed: none, and nothing stays pending.
    vss.At(L"$/Alpha/x.txt").Deleted();
    EXPECT_FALSE(tree().SelectedItem());
    EXPECT_FALSE(fake::TakeErrorDescription());
}

TEST_F(ProjectTreeTest, SelectedItemWithoutADatabaseRaisesEPointer) {
    vss.File(L"$/a.txt");
    tree().Rebuild(L"", tk::ComPtr<IVSSDatabase>());
    // A node put in by hand, as after an add, with no database behind the tree.
    HTREEITEM selectNode = nullptr;
    tk::ComPtr<IVSSItem> top = vss.NewItem(L"$/");
    HTREEITEM node = tree().InsertItem(top.Get(), nullptr, L"$/a.txt", selectNode);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(selectNode, nullptr);
    TreeView_SelectItem(Tree(), selectNode);
    try {
        tree().SelectedItem();
        ADD_FAILURE() << "no error raised";
    } catch (const tk::ComError& e) {
        EXPECT_EQ(e.Status(), E_POINTER);
    }
}

// ------------------------------------------------------------ InsertItem from outside

// After an add the selected project's node is deleted and inserted again.
TEST_F(ProjectTreeTest, InsertItemReinsertsAProjectWithItsChildrenAndGivesTheNodeToSelect) {
    MakeAlphaDatabase();
    Rebuild(L"$/Alpha");
    vss.File(L"$/Alpha/new.txt");
    HTREEITEM old = Find(L"$/Alpha");
    ASSERT_NE(old, nullptr);
    HTREEITEM parent = TreeView_GetParent(Tree(), old);
    TreeView_DeleteItem(Tree(), old);

    tk::ComPtr<IVSSItem> project = vss.NewItem(L"$/Alpha");
    HTREEITEM selectNode = nullptr;
    HTREEITEM node = tree().InsertItem(project.Get(), parent, L"$/Alpha", selectNode);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(selectNode, node);
    EXPECT_EQ(TreeView_GetNextSibling(Tree(), node), nullptr);          // appended last
    EXPECT_EQ(ChildrenOf(L"$/Alpha"), (Paths{L"$/Alpha/Docs", L"$/Alpha/x.txt", L"$/Alpha/new.txt"}));
    EXPECT_FALSE(InfoOf(L"$/Alpha/Docs").listed);

    // No item: no node, and the caller's node is left alone.
    HTREEITEM untouched = node;
    EXPECT_EQ(tree().InsertItem(nullptr, parent, L"$/Alpha", untouched), nullptr);
    EXPECT_EQ(untouched, node);
}

} // namespace

// A collection whose count lies (far more than it holds) is listed as far as
// it gives children; the fill ends instead of asking for every index.
TEST_F(ProjectTreeTest, ACountFarAboveTheChildrenGivenEndsTheListing) {
    vss.File(L"$/Box/a.txt");
    vss.File(L"$/Box/b.txt");
    vss.Fail(L"IVSSItems::get_Count", S_OK).Gives(LONG_MAX).On(L"$/Box");
    Rebuild(L"$/Box");
    EXPECT_EQ(ChildrenOf(L"$/Box"), (Paths{L"$/Box/a.txt", L"$/Box/b.txt"}));
    EXPECT_LT(vss.Count(L"IVSSItems::get_Item", L"$/Box"), 1000u);
}

// The tip the tree gives for `node`, as the control asks its parent for it.
static std::wstring TipOf(HWND tree, HTREEITEM node) {
    wchar_t text[256] = L"(the control's own)";
    NMTVGETINFOTIPW tip = {};
    tip.hdr.hwndFrom = tree;
    tip.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(tree));
    tip.hdr.code = TVN_GETINFOTIPW;
    tip.pszText = text;
    tip.cchTextMax = 256;
    tip.hItem = node;
    SendMessageW(GetParent(tree), WM_NOTIFY, tip.hdr.idFrom, reinterpret_cast<LPARAM>(&tip));
    return text;
}

TEST_F(ProjectTreeTest, AFileCheckedOutBySomeoneElseSaysByWhomInItsTip) {
    vss.File(L"$/Web/bobs.txt").CheckedOut(VSSFILE_CHECKEDOUT, L"Bob");
    vss.File(L"$/Web/shared.txt").CheckedOut(VSSFILE_CHECKEDOUT, L"Bob").CheckedOut(VSSFILE_CHECKEDOUT, L"Carol");
    vss.File(L"$/Web/mine.txt").CheckedOut(VSSFILE_CHECKEDOUT_ME, L"Admin");
    vss.File(L"$/Web/free.txt");
    vss.File(L"$/Web/odd.txt").CheckedOut(VSSFILE_CHECKEDOUT, L"Dan");
    vss.Fail(L"IVSSCheckouts::get_Item").On(L"$/Web/odd.txt");
    Rebuild(L"$/Web");
    EXPECT_TRUE(GetWindowLongW(Tree(), GWL_STYLE) & TVS_INFOTIP);
    const struct {
        const wchar_t* path;
        const wchar_t* tip;
    } cases[] = {
        {L"$/Web/bobs.txt", L"Checked out by Bob"},
        {L"$/Web/shared.txt", L"Checked out by Bob, Carol"},
        {L"$/Web/mine.txt", L"(the control's own)"},
        {L"$/Web/free.txt", L"(the control's own)"},
        {L"$/Web", L"(the control's own)"},
        {L"$/Web/odd.txt", L"Checked out by another user"},
    };
    for (const auto& c : cases) {
        HTREEITEM node = Find(c.path);
        ASSERT_NE(node, nullptr) << fake::Utf8(c.path);
        EXPECT_EQ(TipOf(Tree(), node), c.tip) << fake::Utf8(c.path);
    }
}
