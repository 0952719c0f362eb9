// Pass back: which messages reach the control they came from, and that the
// control's answer becomes the parent's.
#include "toolkit/Window.h"
#include "DialogTemplate.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const int kStatic = 1101;
const int kTree = 1102;
// Nonzero, so that it can't be confused with the 0 an unhandled message commonly returns.
const LRESULT kAnswer = 0x55;

// Takes every reflected message and answers kAnswer.
class RecordingView : public tk::ControlView {
public:
    std::vector<UINT> seen;
    // Reflected messages carry their own id plus kReflectBase. Anything outside that band is
    // declined with false, so the static control's ordinary traffic never enters the list.
    bool ProcessMessage(const tk::Message& m, LRESULT& result) override {
        if (m.id < tk::kReflectBase || m.id >= tk::kReflectBase + WM_USER) return false;
        seen.push_back(m.id);
        result = kAnswer;
        return true;
    }
};

// The tree's view: fills a node when it expands, as the project tree does.
class TreeView : public tk::ControlView {
public:
    std::vector<std::string> log;
    // When set, OnExpanding returns TRUE before it inserts anything, which tells the tree control
    // to refuse the expansion.
    bool veto = false;
    LRESULT OnExpanding(NMHDR* h, bool&) {
        // NMTREEVIEWW begins with its NMHDR, so the header pointer can be cast to the full
        // structure for this code.
        const NMTREEVIEWW* tv = reinterpret_cast<const NMTREEVIEWW*>(h);
        log.push_back("expanding");
        if (veto) return TRUE;
        TVINSERTSTRUCTW child = {};
        child.hParent = tv->itemNew.hItem;
        child.hInsertAfter = TVI_LAST;
        child.item.mask = TVIF_TEXT;
        // The cast only satisfies the non-const field; inserting an item reads the text and does
        // not write to it.
        child.item.pszText = const_cast<wchar_t*>(L"child");
        TreeView_InsertItem(hwnd_, &child);
        return FALSE;
    }
    LRESULT OnSelChanged(NMHDR*, bool&) { log.push_back("view selchanged"); return 0; }
    TK_BEGIN_MESSAGE_TABLE(TreeView)
        TK_ON_NOTIFY_CODE(TVN_ITEMEXPANDINGW, OnExpanding)
        TK_ON_NOTIFY_CODE(TVN_SELCHANGEDW, OnSelChanged)
    TK_END_MESSAGE_TABLE()
};

class HostDialog : public tk::Dialog {
public:
    explicit HostDialog(const DLGTEMPLATE* t) : Dialog(t) {}
    std::vector<std::string> log;
    // Runs first, then lets the notification go on to the tree.
    LRESULT OnSelChanged(NMHDR*, bool& handled) { log.push_back("dialog selchanged"); handled = false; return 0; }
    TK_BEGIN_MESSAGE_TABLE(HostDialog)
        TK_ON_NOTIFY(kTree, TVN_SELCHANGEDW, OnSelChanged)
        TK_REFLECT_NOTIFICATIONS()
    TK_END_MESSAGE_TABLE()
};

DialogTemplate MakeTemplate() {
    DialogTemplate t(WS_POPUP | WS_CAPTION | WS_VISIBLE, 220, 140, L"Host");
    t.Add(0x82, kStatic, SS_LEFT, 5, 5, 60, 10, L"static");
    // The tree view has no predefined atom, so it goes through the Add overload that writes a
    // class name.
    t.Add(WC_TREEVIEWW, kTree, WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                   TVS_SHOWSELALWAYS, 5, 20, 200, 110);
    return t;
}

class ReflectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The controls exist only once the dialog has been created, so both views are bound after
        // this. The ASSERT forms stop the set-up at the first failure.
        ASSERT_NE(nullptr, dialog.Create(nullptr));
        ASSERT_TRUE(recorder.Subclass(dialog.Item(kStatic)));
        ASSERT_TRUE(tree.Subclass(dialog.Item(kTree)));
        child = dialog.Item(kStatic);
    }
    // Destroys the window while the views and the dialog object still exist. The handle is null if
    // Create failed or the test already destroyed it.
    void TearDown() override { if (dialog.Handle()) DestroyWindow(dialog.Handle()); }
    // Adds a root node that claims to have children through cChildren = 1 though none is inserted.
    // The claim makes the node expandable, so the tree asks before opening it and OnExpanding can
    // supply the child.
    HTREEITEM AddNode(const wchar_t* text) {
        TVINSERTSTRUCTW ins = {};
        ins.hParent = TVI_ROOT;
        ins.hInsertAfter = TVI_LAST;
        ins.item.mask = TVIF_TEXT | TVIF_CHILDREN;
        ins.item.pszText = const_cast<wchar_t*>(text);
        ins.item.cChildren = 1;
        return TreeView_InsertItem(dialog.Item(kTree), &ins);
    }
    // Declared before dialog because members are built in this order and dialog is given a pointer
    // into this template's storage.
    DialogTemplate tmpl = MakeTemplate();
    HostDialog dialog{tmpl.Get()};
    RecordingView recorder;
    TreeView tree;
    HWND child = nullptr;
};

} // namespace

TEST_F(ReflectionTest, EveryKindOfControlMessageIsPassedBack) {
    const UINT id = kStatic;
    // The notification names the static control in both hwndFrom and idFrom, as a real one would.
    NMHDR nm = {child, id, static_cast<UINT>(NM_CLICK)};
    DRAWITEMSTRUCT draw = {};
    draw.CtlType = ODT_BUTTON; draw.CtlID = id; draw.hwndItem = child;
    // Keeps hwndItem on the static control while the type says menu. A valid child handle alone
    // must therefore not be enough to cause a reflection.
    DRAWITEMSTRUCT drawMenu = draw;
    drawMenu.CtlType = ODT_MENU; drawMenu.CtlID = 0;
    // MEASUREITEMSTRUCT has no window handle, so the control can be found only through its id.
    MEASUREITEMSTRUCT measure = {};
    measure.CtlType = ODT_LISTBOX; measure.CtlID = id;
    MEASUREITEMSTRUCT measureMenu = measure;
    measureMenu.CtlType = ODT_MENU;
    COMPAREITEMSTRUCT compare = {};
    compare.CtlType = ODT_LISTBOX; compare.CtlID = id; compare.hwndItem = child;
    DELETEITEMSTRUCT del = {};
    del.CtlType = ODT_LISTBOX; del.CtlID = id; del.hwndItem = child;
    HDC dc = GetDC(child);
    const LPARAM c = reinterpret_cast<LPARAM>(child);
    const WPARAM d = reinterpret_cast<WPARAM>(dc);

    // The flag tells whether the message belongs to the static control; a row with false must
    // leave the recorder untouched.
    struct Case { const char* name; UINT msg; WPARAM w; LPARAM l; bool reflected; };
    const Case cases[] = {
        {"command from a control", WM_COMMAND, MAKEWPARAM(id, STN_CLICKED), c, true},
        {"command from a menu", WM_COMMAND, MAKEWPARAM(id, 0), 0, false},
        {"notify", WM_NOTIFY, id, reinterpret_cast<LPARAM>(&nm), true},
        {"draw item", WM_DRAWITEM, id, reinterpret_cast<LPARAM>(&draw), true},
        {"draw menu item", WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&drawMenu), false},
        {"measure item", WM_MEASUREITEM, id, reinterpret_cast<LPARAM>(&measure), true},
        {"measure menu item", WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measureMenu), false},
        {"compare item", WM_COMPAREITEM, id, reinterpret_cast<LPARAM>(&compare), true},
        {"delete item", WM_DELETEITEM, id, reinterpret_cast<LPARAM>(&del), true},
        {"vkey to item", WM_VKEYTOITEM, MAKEWPARAM(VK_DOWN, 0), c, true},
        {"char to item", WM_CHARTOITEM, MAKEWPARAM('a', 0), c, true},
        {"hscroll from a control", WM_HSCROLL, SB_LINEDOWN, c, true},
        {"vscroll from a control", WM_VSCROLL, SB_LINEDOWN, c, true},
        {"window scroll bar", WM_VSCROLL, SB_LINEDOWN, 0, false},
        {"static colour", WM_CTLCOLORSTATIC, d, c, true},
        {"edit colour", WM_CTLCOLOREDIT, d, c, true},
        {"button colour", WM_CTLCOLORBTN, d, c, true},
        {"listbox colour", WM_CTLCOLORLISTBOX, d, c, true},
        {"scrollbar colour", WM_CTLCOLORSCROLLBAR, d, c, true},
        {"dialog colour", WM_CTLCOLORDLG, d, reinterpret_cast<LPARAM>(dialog.Handle()), false},
        {"parent notify", WM_PARENTNOTIFY, WM_LBUTTONDOWN, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // One recorder serves all rows, so a message left over from the row before would spoil the
        // comparison.
        recorder.seen.clear();
        // SendMessageW returns after the dialog has finished with the message, so the recorder can
        // be read straight away.
        const LRESULT result = SendMessageW(dialog.Handle(), k.msg, k.w, k.l);
        if (k.reflected) {
            // Compares the whole list, so a message passed back twice fails as well as one that
            // was not passed back.
            EXPECT_EQ(std::vector<UINT>{tk::kReflectBase + k.msg}, recorder.seen);
            // The control's answer has to come out of the dialog unchanged, whichever way that
            // message returns its result.
            EXPECT_EQ(kAnswer, result);
        } else {
            EXPECT_TRUE(recorder.seen.empty());
        }
    }
    ReleaseDC(child, dc);
}

// Uses real notifications from a tree control instead of made-up ones: select a node, expand it,
// then refuse to expand another.
TEST_F(ReflectionTest, TreeNotificationsComeBackToTheTree) {
    HWND hTree = dialog.Item(kTree);
    HTREEITEM first = AddNode(L"first");
    HTREEITEM second = AddNode(L"second");
    ASSERT_NE(nullptr, first);
    // Drops whatever the insertions may have logged, so that only the selection below counts.
    tree.log.clear();

    // Selection change: the dialog's route runs, then the tree's.
    ASSERT_TRUE(TreeView_SelectItem(hTree, first));
    EXPECT_EQ((std::vector<std::string>{"dialog selchanged"}), dialog.log);
    EXPECT_EQ((std::vector<std::string>{"view selchanged"}), tree.log);

    // A user's expansion (the keyboard) asks the tree, which fills the node.
    tree.log.clear();
    SetFocus(hTree);
    // The right arrow key expands the selected node, here first, which is still collapsed.
    SendMessageW(hTree, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ((std::vector<std::string>{"expanding"}), tree.log);
    // The child was inserted by OnExpanding while the key was being handled, so it is there as
    // soon as the send returns.
    EXPECT_NE(nullptr, TreeView_GetChild(hTree, first));
    EXPECT_TRUE(TreeView_GetItemState(hTree, first, TVIS_EXPANDED) & TVIS_EXPANDED);

    // The tree's answer is the dialog's answer: TRUE stops the expansion.
    tree.veto = true;
    tree.log.clear();
    // The key acts on the selected node, so second is selected first; that is why the log begins
    // with "view selchanged".
    ASSERT_TRUE(TreeView_SelectItem(hTree, second));
    SendMessageW(hTree, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ((std::vector<std::string>{"view selchanged", "expanding"}), tree.log);
    // The veto returns before the insertion, so no child may appear either.
    EXPECT_EQ(nullptr, TreeView_GetChild(hTree, second));
    EXPECT_FALSE(TreeView_GetItemState(hTree, second, TVIS_EXPANDED) & TVIS_EXPANDED);
}
