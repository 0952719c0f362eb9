#pragma once
// The project tree (control 1005): projects and files of the open database.
// A node's text is its item's name as VisibleText shows it (a character that
// shows nothing or turns the text around appears as "<U+XXXX>"); paths are
// built from the names read back from the texts (NodeName).
#include <windows.h>
#include <commctrl.h>
#include <vector>
#include "toolkit/Com.h"
#include "toolkit/Slices.h"
#include "toolkit/String.h"
#include "toolkit/Window.h"
#include "views/TypeToFind.h"
#include "sourcesafe.h"

using SpecPath = tk::String;

class ProjectTree : public tk::ControlView {
public:
    // Binds the control and turns on its info tips.
    bool Attach(HWND tree);

    void Rebuild(const SpecPath& targetPath, tk::ComPtr<IVSSDatabase> database);
    HTREEITEM InsertItem(IVSSItem* item, HTREEITEM parentNode, const SpecPath& targetPath, HTREEITEM& selectNode);
    SpecPath PathOf(HTREEITEM node) const;
    // The item behind the selected node, or none. Raises E_POINTER without a database.
    tk::ComPtr<IVSSItem> SelectedItem() const;
    // Lists the children of `node` under it, while the control expands it
    // (TVN_ITEMEXPANDING): the control then shows them, so the node is
    // expanded once, by the control, and told of it once.
    void ExpandChildren(HTREEITEM node);

    TK_BEGIN_MESSAGE_TABLE(ProjectTree)
        TK_ON_NOTIFY_CODE(TVN_ITEMEXPANDINGW, OnItemExpanding)
        TK_ON_MESSAGE(WM_RBUTTONDOWN, OnRightButtonDown)
        TK_ON_NOTIFY_CODE(NM_RCLICK, OnRightClick)
        TK_ON_NOTIFY_CODE(TVN_GETINFOTIPW, OnGetInfoTip)
        TK_ON_MESSAGE(WM_SYSKEYDOWN, OnSystemKey)
        TK_ON_MESSAGE(WM_SYSKEYUP, OnSystemKey)
        TK_ON_MESSAGE(WM_CHAR, OnChar)
    TK_END_MESSAGE_TABLE()

    LRESULT OnItemExpanding(NMHDR* header, bool& handled);
    // Notes where the right button went down; the control goes on.
    LRESULT OnRightButtonDown(const tk::Message& m, bool& handled);
    // The control's right-click notification, passed back by the window. On
    // a node the click selects it, so the details and the context menu that
    // the control asks for next (WM_CONTEXTMENU to the window) are about it;
    // beside the nodes the control is told not to ask, and no menu opens.
    LRESULT OnRightClick(NMHDR* header, bool& handled);
    // Shift+F10 asks for the context menu, as the menu key does.
    LRESULT OnSystemKey(const tk::Message& m, bool& handled);
    // A typed letter selects a node by TypeToFind instead of the control's
    // own search; control characters go on to the control.
    LRESULT OnChar(const tk::Message& m, bool& handled);
    // A file checked out by someone else says by whom ("Checked out by Bob,
    // Carol"), read when the tip is asked for; other nodes keep the
    // control's own tip.
    LRESULT OnGetInfoTip(NMHDR* header, bool& handled);

private:
    friend class TreeRefresh;   // merges fresh listings into the nodes shown
    class RedrawPause;
    class FillingScope;
    struct NodeLook {
        int image;
        int selectedImage;
        bool hasChildren;
    };
    // A child as a listing of its project gives it.
    struct Listed {
        tk::BStr name;
        long type = -1;
        NodeLook look = {0, 0, false};
    };
    static NodeLook LookOf(long type, long checkoutState, long childCount);
    // Child `index` of a project's collection, read as ExpandChildren lists
    // it: false for a child that is left out (it has no name). Raises when
    // the child, a file's check-out state or a project's collection fails.
    static bool ReadChild(IVSSItems& children, long index, Listed& child);
    // The children of the project at `path`, read whole; false when the
    // listing failed anywhere (nothing is reported) or `slices` stopped it.
    bool ListChildren(const SpecPath& path, std::vector<Listed>& children, tk::Slices* slices = nullptr) const;
    // InsertItem with the parent's path known.
    HTREEITEM InsertUnder(IVSSItem* item, HTREEITEM parentNode, const SpecPath& parentPath, bool parentIsTop,
                          const SpecPath& targetPath, HTREEITEM& selectNode);
    // A node for the item named `name`; its text shows the name as
    // VisibleText writes it.
    HTREEITEM InsertNode(HTREEITEM parentNode, const wchar_t* name, const NodeLook& look,
                         HTREEITEM insertAfter = TVI_LAST);
    // The node's whole text, however long.
    tk::String NodeText(HTREEITEM node) const;
    // The name of the node's item: its text with the escapes undone.
    tk::String NodeName(HTREEITEM node) const;

    tk::ComPtr<IVSSDatabase> database;
    bool filling = false;
    TypeToFind typeToFind;
    int redrawPauses = 0;                        // nesting of bulk fills
    mutable std::vector<wchar_t> textBuffer;     // shared by every text read
    POINT rightPress = {-1, -1};                 // the last right-button press, client coordinates
};

// Redraw stays off from the first to the last of nested bulk fills; the
// control repaints once at the end.
class ProjectTree::RedrawPause {
public:
    explicit RedrawPause(ProjectTree& tree) noexcept : tree_(tree) {
        if (tree_.redrawPauses++ == 0 && tree_.hwnd_) SendMessageW(tree_.hwnd_, WM_SETREDRAW, FALSE, 0);
    }
    ~RedrawPause() {
        if (--tree_.redrawPauses == 0 && tree_.hwnd_) {
            SendMessageW(tree_.hwnd_, WM_SETREDRAW, TRUE, 0);
            RedrawWindow(tree_.hwnd_, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
        }
    }
    RedrawPause(const RedrawPause&) = delete;
    RedrawPause& operator=(const RedrawPause&) = delete;
private:
    ProjectTree& tree_;
};

// Sets `filling` for its lifetime and puts the previous value back.
class ProjectTree::FillingScope {
public:
    explicit FillingScope(ProjectTree& tree) noexcept : tree_(tree), previous_(tree.filling) { tree_.filling = true; }
    ~FillingScope() { tree_.filling = previous_; }
    FillingScope(const FillingScope&) = delete;
    FillingScope& operator=(const FillingScope&) = delete;
private:
    ProjectTree& tree_;
    bool previous_;
};
