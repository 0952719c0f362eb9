#include "views/ProjectTree.h"
#include <new>
#include "toolkit/WaitCursor.h"
#include <windowsx.h>
#include "toolkit/ContextMenuKey.h"
#include "toolkit/VisibleText.h"
#include "vss/VssError.h"

namespace {

// Pictures of the tree's image list (bitmap 133).
constexpr int kClosedFolder = 0;
constexpr int kOpenFolder = 1;
constexpr int kDocument = 2;
constexpr int kCheckedOutDocument = 3;

constexpr long kTypeUnknown = -1;

// A collection that fails to give this many children in a row has counted
// more than it holds: the listing ends there instead of asking on up to a
// count of two thousand million.
constexpr long kMostChildrenNotGiven = 64;

const wchar_t kTopPath[] = L"$/";

// A call whose status the tree does not examine: a failure is dropped, and so
// is the error object the server may have left, so no later command takes it
// for its own.
HRESULT Unexamined(HRESULT status) {
    if (FAILED(status)) ClearVssError();
    return status;
}

bool IsEmpty(const tk::BStr& text) {
    return text.IsNull() || SysStringLen(text.Get()) == 0;
}

// Whether the children of the node at `path` lie on the way to `target`:
// the target is the node itself or below it. A mere string prefix is not
// enough ($/Al is not on the way to $/Alpha/Docs).
bool LeadsTo(const SpecPath& path, const SpecPath& target) {
    if (!target.StartsWith(path)) return false;
    const size_t length = path.Length();
    return target.Length() == length || path == kTopPath || target[length] == L'/';
}

} // namespace

// Pictures and expand button by the item's type; an unknown type (one that
// could not be read) shows the plain folder and cannot be expanded.
ProjectTree::NodeLook ProjectTree::LookOf(long type, long checkoutState, long childCount) {
    NodeLook look = {kClosedFolder, kClosedFolder, false};
    if (type == VSSITEM_FILE) {
        look.image = look.selectedImage = checkoutState != VSSFILE_NOTCHECKEDOUT ? kCheckedOutDocument : kDocument;
    } else if (type == VSSITEM_PROJECT) {
        look.image = kClosedFolder;
        look.selectedImage = kOpenFolder;
        look.hasChildren = childCount > 0;
    }
    return look;
}

void ProjectTree::Rebuild(const SpecPath& targetPath, tk::ComPtr<IVSSDatabase> newDatabase) {
    database = newDatabase;            // the new reference is taken before the old one goes
    newDatabase.Reset();
    if (!hwnd_) return;

    HTREEITEM selectNode = nullptr;
    {
        RedrawPause pause(*this);
        TreeView_DeleteAllItems(hwnd_);
        try {
            tk::ComPtr<IVSSItem> top;
            const tk::BStr topPath(kTopPath);
            Unexamined(database->get_VSSItem(topPath.Get(), VARIANT_FALSE, top.Put()));
            if (!top) ClearVssError();

            FillingScope fill(*this);
            InsertUnder(top.Get(), nullptr, SpecPath(), false, targetPath, selectNode);
            // Selecting expands the ancestors; their expanding notifications
            // arrive while filling and start no fill.
            if (selectNode) TreeView_SelectItem(hwnd_, selectNode);
        } catch (const tk::ComError&) {
        }
        // Nothing of the fill is reported: a description the server left,
        // also beside a success code, must not be taken later by a command
        // for its own failure.
        ClearVssError();
    }
    if (selectNode) TreeView_EnsureVisible(hwnd_, selectNode);
}

HTREEITEM ProjectTree::InsertItem(IVSSItem* item, HTREEITEM parentNode, const SpecPath& targetPath,
                                  HTREEITEM& selectNode) {
    if (!hwnd_) return nullptr;
    RedrawPause pause(*this);
    try {
        const SpecPath parentPath = PathOf(parentNode);
        const bool parentIsTop = parentNode && parentNode == TreeView_GetRoot(hwnd_);
        const HTREEITEM node = InsertUnder(item, parentNode, parentPath, parentIsTop, targetPath, selectNode);
        ClearVssError();    // as after a rebuild
        return node;
    } catch (const tk::ComError&) {
        ClearVssError();
        return nullptr;
    }
}

HTREEITEM ProjectTree::InsertUnder(IVSSItem* rawItem, HTREEITEM parentNode, const SpecPath& parentPath,
                                   bool parentIsTop, const SpecPath& targetPath, HTREEITEM& selectNode) {
    HTREEITEM node = nullptr;
    try {
        const tk::ComPtr<IVSSItem> item(rawItem);

        // The top node is always "$/": its own name is not needed. Any other
        // item without a name would take its parent's path: it is left out.
        tk::BStr name;
        if (parentNode) {
            tk::Check(item->get_Name(name.Put()));
            if (IsEmpty(name)) return nullptr;
        } else {
            name = tk::BStr(kTopPath);
        }

        long type = kTypeUnknown;
        if (FAILED(Unexamined(item->get_Type(&type)))) type = kTypeUnknown;
        long checkoutState = VSSFILE_NOTCHECKEDOUT;
        if (FAILED(Unexamined(item->get_IsCheckedOut(&checkoutState)))) checkoutState = VSSFILE_NOTCHECKEDOUT;

        tk::ComPtr<IVSSItems> children;
        long count = 0;
        if (type == VSSITEM_PROJECT) {
            Unexamined(item->get_Items(VARIANT_FALSE, children.Put()));
            if (FAILED(Unexamined(children->get_Count(&count))) || count < 0) count = 0;
        }

        node = InsertNode(parentNode, name.Get(), LookOf(type, checkoutState, count));
        if (!node) return nullptr;

        // The path PathOf reads back from the control, built from what was
        // just inserted: asking the control about a node it has only just
        // been given costs a search through all its nodes in some versions,
        // which made a fill of many siblings quadratic.
        const tk::String text = name.ToString();
        const SpecPath path = !parentNode ? text : parentIsTop ? kTopPath + text : parentPath + L"/" + text;
        if (path == targetPath) selectNode = node;
        if (parentNode && !LeadsTo(path, targetPath)) return node;

        const bool nodeIsTop = !parentNode && TreeView_GetRoot(hwnd_) == node;
        long notGiven = 0;   // children in a row that the collection did not give
        for (long index = 1; index <= count && notGiven < kMostChildrenNotGiven; ++index) {
            tk::ComPtr<IVSSItem> child;
            const tk::Variant position(index);
            Unexamined(children->get_Item(position.Get(), child.Put()));
            notGiven = child ? 0 : notGiven + 1;
            // A child that is not given, or whose name cannot be read, is left out.
            InsertUnder(child.Get(), node, path, nodeIsTop, targetPath, selectNode);
        }
    } catch (const tk::ComError&) {
        ClearVssError();
    }
    return node;
}

HTREEITEM ProjectTree::InsertNode(HTREEITEM parentNode, const wchar_t* text, const NodeLook& look,
                                  HTREEITEM insertAfter) {
    TVINSERTSTRUCTW insert = {};
    insert.hParent = parentNode ? parentNode : TVI_ROOT;
    insert.hInsertAfter = insertAfter;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
    wchar_t empty[1] = {L'\0'};
    // The name as it may be shown; most names need no copy for it.
    tk::String shown;
    if (text && tk::NeedsVisibleText(text, wcslen(text))) {
        shown = tk::VisibleText(text, wcslen(text));
        text = shown.c_str();
    }
    insert.item.pszText = text ? const_cast<wchar_t*>(text) : empty;
    insert.item.iImage = look.image;
    insert.item.iSelectedImage = look.selectedImage;
    insert.item.cChildren = look.hasChildren ? 1 : 0;
    insert.item.lParam = 0;
    return TreeView_InsertItem(hwnd_, &insert);
}

LRESULT ProjectTree::OnChar(const tk::Message& m, bool& handled) {
    const wchar_t typed = static_cast<wchar_t>(m.wParam);
    if (typed < L' ' || !hwnd_) {
        handled = false;
        return 0;
    }
    const HTREEITEM found =
        typeToFind.Next(hwnd_, typed, GetTickCount(), [this](HTREEITEM node) { return NodeText(node); });
    if (!found) {
        MessageBeep(MB_OK);
        return 0;
    }
    // Its ancestors are listed already, so their expansion reads nothing.
    TreeView_SelectItem(hwnd_, found);
    TreeView_EnsureVisible(hwnd_, found);
    return 0;
}

tk::String ProjectTree::NodeText(HTREEITEM node) const {
    // The control copies at most the buffer's size less one; a text that
    // fills it may have been cut, so read again with more room.
    size_t capacity = textBuffer.size() < 260 ? 260 : textBuffer.size();
    for (;;) {
        textBuffer.assign(capacity, L'\0');
        TVITEMW item = {};
        item.mask = TVIF_TEXT;
        item.hItem = node;
        item.pszText = textBuffer.data();
        item.cchTextMax = static_cast<int>(capacity);
        if (!TreeView_GetItem(hwnd_, &item)) return tk::String();
        // A control may hand back its own copy of the text instead of filling
        // the buffer; that copy is whole.
        if (item.pszText && item.pszText != textBuffer.data()) return tk::String(item.pszText);
        size_t length = 0;
        while (length < capacity && textBuffer[length]) ++length;
        if (length + 1 < capacity || capacity > 0x3FFFFFFF) return tk::String(textBuffer.data(), length);
        capacity *= 2;
    }
}

tk::String ProjectTree::NodeName(HTREEITEM node) const {
    return tk::FromVisibleText(NodeText(node));
}

SpecPath ProjectTree::PathOf(HTREEITEM node) const {
    if (!node || !hwnd_) return SpecPath();
    const HTREEITEM parent = TreeView_GetParent(hwnd_, node);
    const SpecPath text = NodeName(node);
    if (!parent) return text;
    if (parent == TreeView_GetRoot(hwnd_)) return kTopPath + text;
    return PathOf(parent) + L"/" + text;
}

bool ProjectTree::Attach(HWND tree) {
    if (!Subclass(tree)) return false;
    const LONG_PTR style = GetWindowLongPtrW(tree, GWL_STYLE);
    SetWindowLongPtrW(tree, GWL_STYLE, style | TVS_INFOTIP);
    return true;
}

LRESULT ProjectTree::OnGetInfoTip(NMHDR* header, bool& handled) {
    if (header->hwndFrom != hwnd_) { handled = false; return 0; }
    NMTVGETINFOTIPW& tip = *reinterpret_cast<NMTVGETINFOTIPW*>(header);
    if (!tip.pszText || tip.cchTextMax <= 0 || !tip.hItem || !database) return 0;
    tk::String users;
    bool byAnother = false;
    try {
        tk::ComPtr<IVSSItem> item;
        const tk::BStr path(PathOf(tip.hItem));
        tk::Check(database->get_VSSItem(path.Get(), VARIANT_FALSE, item.Put()));
        long state = VSSFILE_NOTCHECKEDOUT;
        if (!item || FAILED(item->get_IsCheckedOut(&state)) || state != VSSFILE_CHECKEDOUT) {
            ClearVssError();
            return 0;
        }
        byAnother = true;
        tk::ComPtr<IVSSCheckouts> checkouts;
        tk::Check(item->get_Checkouts(checkouts.Put()));
        long count = 0;
        if (checkouts) tk::Check(checkouts->get_Count(&count));
        for (long index = 1; index <= count; ++index) {
            tk::Variant position(index);
            tk::ComPtr<IVSSCheckout> checkout;
            tk::BStr name;
            if (FAILED(checkouts->get_Item(position.Get(), checkout.Put())) || !checkout ||
                FAILED(checkout->get_Username(name.Put())))
                continue;
            if (!users.IsEmpty()) users += L", ";
            users += name.ToString();
        }
    } catch (const tk::ComError&) {
        users = tk::String();
    }
    ClearVssError();
    if (!byAnother) return 0;
    if (users.IsEmpty()) users = L"another user";
    lstrcpynW(tip.pszText, (L"Checked out by " + users).c_str(), tip.cchTextMax);
    return 0;
}

tk::ComPtr<IVSSItem> ProjectTree::SelectedItem() const {
    tk::ComPtr<IVSSItem> item;
    if (!hwnd_) return item;
    const HTREEITEM node = TreeView_GetSelection(hwnd_);
    if (!node) return item;
    const tk::BStr path(PathOf(node));
    // Raises E_POINTER without a database; the lookup's status is not examined.
    Unexamined(database->get_VSSItem(path.Get(), VARIANT_FALSE, item.Put()));
    if (!item) ClearVssError();
    return item;
}

bool ProjectTree::ReadChild(IVSSItems& children, long index, Listed& child) {
    tk::ComPtr<IVSSItem> item;
    const tk::Variant position(index);
    tk::Check(children.get_Item(position.Get(), item.Put()));

    // A child without a name would take its parent's path; leave it out.
    if (FAILED(Unexamined(item->get_Name(child.name.Put()))) || IsEmpty(child.name)) return false;

    child.type = kTypeUnknown;
    if (FAILED(Unexamined(item->get_Type(&child.type)))) child.type = kTypeUnknown;
    long checkoutState = VSSFILE_NOTCHECKEDOUT;
    long grandchildCount = 0;
    if (child.type == VSSITEM_FILE) {
        tk::Check(item->get_IsCheckedOut(&checkoutState));
    } else if (child.type == VSSITEM_PROJECT) {
        tk::ComPtr<IVSSItems> grandchildren;
        tk::Check(item->get_Items(VARIANT_FALSE, grandchildren.Put()));
        if (FAILED(Unexamined(grandchildren->get_Count(&grandchildCount))) || grandchildCount < 0) grandchildCount = 0;
    }
    child.look = LookOf(child.type, checkoutState, grandchildCount);
    return true;
}

bool ProjectTree::ListChildren(const SpecPath& path, std::vector<Listed>& listed, tk::Slices* slices) const {
    listed.clear();
    try {
        tk::ComPtr<IVSSItem> project;
        const tk::BStr spec(path);
        tk::Check(database->get_VSSItem(spec.Get(), VARIANT_FALSE, project.Put()));

        long type = kTypeUnknown;
        if (FAILED(Unexamined(project->get_Type(&type))) || type != VSSITEM_PROJECT) return false;

        tk::ComPtr<IVSSItems> children;
        tk::Check(project->get_Items(VARIANT_FALSE, children.Put()));
        long count = 0;
        tk::Check(children->get_Count(&count));
        if (count < 0) return false;
        for (long index = 1; index <= count; ++index) {
            Listed child;
            if (ReadChild(*children.Get(), index, child)) listed.push_back(std::move(child));
            if (slices && !slices->Step()) {
                listed.clear();
                return false;
            }
        }
        return true;
    } catch (const tk::ComError&) {
        ClearVssError();
    } catch (const std::bad_alloc&) {
    }
    listed.clear();
    return false;
}

void ProjectTree::ExpandChildren(HTREEITEM node) {
    if (!hwnd_ || !node) return;
    RedrawPause pause(*this);
    try {
        tk::ComPtr<IVSSItem> project;
        const tk::BStr path(PathOf(node));
        tk::Check(database->get_VSSItem(path.Get(), VARIANT_FALSE, project.Put()));

        long type = kTypeUnknown;
        if (FAILED(Unexamined(project->get_Type(&type))) || type != VSSITEM_PROJECT) return;

        tk::ComPtr<IVSSItems> children;
        Unexamined(project->get_Items(VARIANT_FALSE, children.Put()));
        long count = 0;
        if (FAILED(Unexamined(children->get_Count(&count))) || count < 0) count = 0;

        for (long index = 1; index <= count; ++index) {
            Listed child;
            if (!ReadChild(*children.Get(), index, child)) continue;
            if (!InsertNode(node, child.name.Get(), child.look)) return;
        }
    } catch (const tk::ComError&) {
        ClearVssError();
    }
}

LRESULT ProjectTree::OnItemExpanding(NMHDR* header, bool& handled) {
    handled = true;
    const NMTREEVIEWW* change = reinterpret_cast<const NMTREEVIEWW*>(header);
    if (!change || change->hdr.hwndFrom != hwnd_) {
        handled = false;
        return FALSE;
    }
    const UINT action = change->action;
    const HTREEITEM node = change->itemNew.hItem;
    if (action & TVE_COLLAPSE) {
        // Collapsing moves a selection inside the node to the node; some
        // controls do it without telling. Selected here, the move is
        // notified, so the details follow.
        for (HTREEITEM inside = TreeView_GetSelection(hwnd_); inside; inside = TreeView_GetParent(hwnd_, inside)) {
            if (TreeView_GetParent(hwnd_, inside) == node) {
                TreeView_SelectItem(hwnd_, node);
                break;
            }
        }
        return FALSE;
    }
    if (!(action & TVE_EXPAND)) return FALSE;
    if (filling) return FALSE;
    if (TreeView_GetChild(hwnd_, node)) return FALSE;   // listed once, until a refresh
    tk::WaitCursor wait;
    FillingScope fill(*this);
    ExpandChildren(node);
    ClearVssError();    // as after a rebuild
    return FALSE;                                       // the control goes on expanding
}

LRESULT ProjectTree::OnRightButtonDown(const tk::Message& m, bool& handled) {
    // The notification comes after the release, when the message position
    // is the release's: the press says which node was clicked.
    rightPress = {GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    handled = false;
    return 0;
}

LRESULT ProjectTree::OnRightClick(NMHDR* header, bool& handled) {
    if (!header || header->hwndFrom != hwnd_) {
        handled = false;
        return 0;
    }
    TVHITTESTINFO hit = {};
    hit.pt = rightPress;
    const HTREEITEM node = TreeView_HitTest(hwnd_, &hit);
    if (!node || !(hit.flags & TVHT_ONITEM)) return TRUE;
    if (TreeView_GetSelection(hwnd_) != node) TreeView_SelectItem(hwnd_, node);
    return FALSE;
}

LRESULT ProjectTree::OnSystemKey(const tk::Message& m, bool& handled) {
    if (!tk::TakeContextMenuKey(m)) handled = false;
    return 0;
}
