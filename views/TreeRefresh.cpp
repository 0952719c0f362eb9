#include "views/TreeRefresh.h"
#include <cwchar>
#include <string>
#include <unordered_map>
#include <utility>
#include "toolkit/VisibleText.h"
#include "vss/VssError.h"

namespace {

const wchar_t kTopPath[] = L"$/";
constexpr int kTextCapacity = 260;

SpecPath ChildPath(const SpecPath& path, bool parentIsTop, const wchar_t* name) {
    return parentIsTop ? kTopPath + tk::String(name) : path + L"/" + name;
}

} // namespace

struct TreeRefresh::Shown {
    HTREEITEM node = nullptr;
    std::wstring text;          // the item's name, read back from the node's text
    int image = 0;
    int selectedImage = 0;
    bool hasChildren = false;   // the expand button
    bool expanded = false;
    bool kept = false;          // its item is listed again
};

bool TreeRefresh::Run(tk::Slices::Between between) {
    hwnd_ = tree_.hwnd_;
    stopped_ = false;
    projectsRead_ = 0;
    if (!hwnd_ || !tree_.database) return false;
    const HTREEITEM top = TreeView_GetRoot(hwnd_);
    if (!top) return false;
    selectionMoved_ = false;
    ReadSelectionPath();
    // A selection made while the window was served is the one to keep.
    slices_ = between ? tk::Slices([this, &between](size_t done) {
        const bool goOn = between(done);
        ReadSelectionPath();
        return goOn;
    }) : tk::Slices();
    {
        ProjectTree::RedrawPause pause(tree_);
        // Expansions the control reports meanwhile start no fill.
        ProjectTree::FillingScope fill(tree_);
        const bool expanded = (TreeView_GetItemState(hwnd_, top, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
        // A top without nodes below it is listed too: that is how the
        // first items of an empty database appear.
        if (expanded || !TreeView_GetChild(hwnd_, top)) {
            // Depth first in the listing's order: the last pushed is next.
            std::vector<Project> stack = {{top, kTopPath, true}};
            std::vector<Project> below;
            while (!stack.empty()) {
                const Project project = std::move(stack.back());
                stack.pop_back();
                below.clear();
                const bool merged = Merge(project, below);
                if (merged) ++projectsRead_;
                // A project merged to its end while a stop was asked for still counts.
                if (!merged && slices_.Stopped()) {
                    stopped_ = true;
                    break;
                }
                for (auto it = below.rbegin(); it != below.rend(); ++it) stack.push_back(std::move(*it));
                if (!stack.empty() && !slices_.Break()) {
                    stopped_ = true;
                    break;
                }
            }
        } else {
            Empty(top, true);   // its button stays; the expansion lists what there is
        }
    }
    slices_ = tk::Slices();
    // Nothing of a refresh is reported; nothing the server left may be
    // taken later by a command for its own failure.
    ClearVssError();
    return selectionMoved_;
}

bool TreeRefresh::ShowChildren(HTREEITEM project) {
    hwnd_ = tree_.hwnd_;
    if (!hwnd_ || !tree_.database || !project) return false;
    selectionMoved_ = false;
    ReadSelectionPath();
    {
        ProjectTree::RedrawPause pause(tree_);
        ProjectTree::FillingScope fill(tree_);
        std::vector<Project> below;
        Merge({project, tree_.PathOf(project), project == TreeView_GetRoot(hwnd_)}, below);
        for (size_t i = 0; i < below.size(); ++i) {
            const Project expanded = below[i];   // `below` grows meanwhile
            Merge(expanded, below);
        }
        if (TreeView_GetChild(hwnd_, project)) TreeView_Expand(hwnd_, project, TVE_EXPAND);
    }
    ClearVssError();
    return TreeView_GetChild(hwnd_, project) != nullptr;
}

bool TreeRefresh::Merge(const Project& project, std::vector<Project>& below) {
    const HTREEITEM node = project.node;
    const SpecPath& path = project.path;
    const bool isTop = project.isTop;
    current_ = path;
    std::vector<ProjectTree::Listed> listed;
    // Stopped while listing: nothing has changed yet, and nothing will.
    if (!tree_.ListChildren(path, listed, &slices_)) return false;

    // The nodes shown, each found again by its text.
    std::vector<Shown> shown;
    std::unordered_map<std::wstring, size_t> byText;
    for (HTREEITEM child = TreeView_GetChild(hwnd_, node); child; child = TreeView_GetNextSibling(hwnd_, child)) {
        Shown entry;
        entry.node = child;
        wchar_t buffer[kTextCapacity] = {};
        TVITEMW item = {};
        item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_STATE;
        item.stateMask = TVIS_EXPANDED;
        item.hItem = child;
        item.pszText = buffer;
        item.cchTextMax = kTextCapacity;
        if (TreeView_GetItem(hwnd_, &item)) {
            // A control may hand back its own copy of the text; a text that
            // fills the buffer may have been cut and is read whole.
            const wchar_t* text = item.pszText ? item.pszText : buffer;
            const bool whole = std::wcslen(text) + 1 < static_cast<size_t>(kTextCapacity) || text != buffer;
            entry.text = whole ? std::wstring(text) : std::wstring(tree_.NodeText(child).c_str());
            // Only a text with an escape in it differs from its name.
            if (entry.text.find(L'<') != std::wstring::npos) {
                const tk::String name = tk::FromVisibleText(tk::String(entry.text.c_str(), entry.text.size()));
                entry.text.assign(name.c_str(), name.Length());
            }
            entry.image = item.iImage;
            entry.selectedImage = item.iSelectedImage;
            entry.hasChildren = item.cChildren != 0;
            entry.expanded = (item.state & TVIS_EXPANDED) != 0;
        }
        byText.emplace(entry.text, shown.size());
        shown.push_back(std::move(entry));
        if (!slices_.Step()) return false;
    }

    // The listing in its order: kept nodes stay where they are, new ones go
    // after the node of the child listed before them.
    HTREEITEM last = shown.empty() ? TVI_FIRST : shown.back().node;
    HTREEITEM previous = TVI_FIRST;
    // From here on the project is merged to its end, even when stopped
    // meanwhile: the slices only serve the window.
    for (const ProjectTree::Listed& child : listed) {
        slices_.Step();
        const wchar_t* name = child.name.Get();
        const auto found = byText.find(name);
        if (found == byText.end() || shown[found->second].kept) {
            const HTREEITEM added = tree_.InsertNode(node, name, child.look, previous == last ? TVI_LAST : previous);
            if (!added) continue;
            if (previous == last) last = added;
            previous = added;
            continue;
        }
        Shown& entry = shown[found->second];
        entry.kept = true;
        const bool hadButton = entry.hasChildren;   // nodes are listed below a node with a button only
        if (entry.image != child.look.image || entry.selectedImage != child.look.selectedImage ||
            entry.hasChildren != child.look.hasChildren) {
            const HTREEITEM before = entry.node;
            ChangeLook(node, entry, child.look);
            if (before == last) last = entry.node;
        }
        previous = entry.node;
        if (!hadButton || !TreeView_GetChild(hwnd_, entry.node)) continue;
        if (child.type == VSSITEM_PROJECT && entry.expanded) {
            below.push_back({entry.node, ChildPath(path, isTop, name), false});
        } else {
            Empty(entry.node, child.look.hasChildren);   // collapsed, or no longer a project
        }
    }
    for (const Shown& entry : shown) {
        if (!entry.kept) Delete(entry.node, node);
    }

    if (isTop) {
        TVITEMW item = {};
        item.mask = TVIF_CHILDREN;
        item.hItem = node;
        if (!TreeView_GetItem(hwnd_, &item) || (item.cChildren != 0) != !listed.empty())
            SetButton(node, !listed.empty());
    }
    if (!TreeView_GetChild(hwnd_, node)) MarkCollapsed(node);
    return true;
}

void TreeRefresh::Empty(HTREEITEM node, bool hasChildren) {
    SelectOutside(node, node);
    for (HTREEITEM child = TreeView_GetChild(hwnd_, node); child; child = TreeView_GetChild(hwnd_, node)) {
        if (!TreeView_DeleteItem(hwnd_, child)) break;
    }
    MarkCollapsed(node);
    // Set after the deletions: a control may take the button away with the last child.
    SetButton(node, hasChildren);
}

void TreeRefresh::Delete(HTREEITEM node, HTREEITEM parent) {
    SelectOutside(node, parent);
    TreeView_DeleteItem(hwnd_, node);
}

bool TreeRefresh::SelectionBelow(HTREEITEM node) const {
    for (HTREEITEM onPath : selectionPath_) {
        if (onPath == node) return true;
    }
    return false;
}

void TreeRefresh::SelectOutside(HTREEITEM node, HTREEITEM keep) {
    if (selectionPath_.empty() || selectionPath_.front() == keep || !SelectionBelow(node)) return;
    // The control tells its parent, which shows the details of `keep`.
    TreeView_SelectItem(hwnd_, keep);
    selectionMoved_ = true;
    ReadSelectionPath();
}

void TreeRefresh::ReadSelectionPath() {
    selectionPath_.clear();
    for (HTREEITEM node = TreeView_GetSelection(hwnd_); node; node = TreeView_GetParent(hwnd_, node))
        selectionPath_.push_back(node);
}

void TreeRefresh::SetButton(HTREEITEM node, bool hasChildren) {
    TVITEMW item = {};
    item.mask = TVIF_HANDLE | TVIF_CHILDREN;
    item.hItem = node;
    item.cChildren = hasChildren ? 1 : 0;
    TreeView_SetItem(hwnd_, &item);
}

// With an image list attached, a tree control may measure all its shown
// nodes again for every node whose look it changes (17 ms a node under an
// expanded project of 10,000 in Wine), while inserting and deleting a node
// costs tens of microseconds there. So a node with nothing below it that is
// not selected is replaced by a new node in its place; the selected node
// and a node with nodes below it are changed.
void TreeRefresh::ChangeLook(HTREEITEM parent, Shown& entry, const ProjectTree::NodeLook& look) {
    const bool replaceable = !SelectionBelow(entry.node) && !TreeView_GetChild(hwnd_, entry.node);
    const HTREEITEM added = replaceable ? tree_.InsertNode(parent, entry.text.c_str(), look, entry.node) : nullptr;
    if (added && TreeView_DeleteItem(hwnd_, entry.node)) {
        entry.node = added;
        entry.expanded = false;
    } else {
        if (added) TreeView_DeleteItem(hwnd_, added);
        TVITEMW item = {};
        item.mask = TVIF_HANDLE | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
        item.hItem = entry.node;
        item.iImage = look.image;
        item.iSelectedImage = look.selectedImage;
        item.cChildren = look.hasChildren ? 1 : 0;
        TreeView_SetItem(hwnd_, &item);
    }
    entry.image = look.image;
    entry.selectedImage = look.selectedImage;
    entry.hasChildren = look.hasChildren;
}

// A node without nodes below it is not expanded, and its next expansion
// is reported again (the control stays quiet on a node expanded once).
void TreeRefresh::MarkCollapsed(HTREEITEM node) {
    if (!(TreeView_GetItemState(hwnd_, node, TVIS_EXPANDED | TVIS_EXPANDEDONCE) & (TVIS_EXPANDED | TVIS_EXPANDEDONCE)))
        return;
    TVITEMW item = {};
    item.mask = TVIF_HANDLE | TVIF_STATE;
    item.hItem = node;
    item.state = 0;
    item.stateMask = TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    TreeView_SetItem(hwnd_, &item);
}
