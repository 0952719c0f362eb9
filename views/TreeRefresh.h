#pragma once
// Refresh of the project tree: what it shows is read again from the server.
//
// Every expanded project's children are listed afresh and merged into the
// nodes already there. A node whose item is still listed keeps its place,
// so expansion, selection and scroll position stay, and takes the fresh
// pictures and expand button. A new item gets a node after the node of the
// item listed before it. A node whose item is gone is deleted with its
// subtree, and a selection inside it moves first to the project being
// refreshed, its nearest remaining ancestor. A collapsed project that had
// been filled is emptied, to be listed again when it is expanded; nothing
// collapsed is listed.
//
// Why a merge: deleting and filling again would lose the expansion and the
// selection, and inserting after a given node costs a search through the
// control's nodes in some tree controls. The merge walks the nodes shown
// once, finds each listed child by name in a hash table, touches a node
// only where the server's answer differs, and appends (TVI_LAST) whatever is
// listed after the last node; only items new in the middle are inserted
// after a given node. A listing that fails anywhere changes nothing under
// its project.
//
// A refresh may run in slices (tk::Slices), the window's messages handled
// between them. The tree's redraw stays off all along (its picture stays
// as it was): turned on and off between slices, it made a refresh of
// 10,000 nodes twenty times slower in Wine. Stopped, it ends after the project
// it is merging (a listing still being read is dropped, which changes
// nothing under its project): each project is either as it was or as the
// server lists it now.
//
// Changing a node's pictures in place is the dear step in some controls
// (see ChangeLook): a node with nothing below it that is not selected is
// replaced by a new node in the same place instead, so its handle changes;
// the selected node and the nodes above it keep theirs.
#include <windows.h>
#include <commctrl.h>
#include <vector>
#include "toolkit/Slices.h"
#include "views/ProjectTree.h"

class TreeRefresh {
public:
    explicit TreeRefresh(ProjectTree& tree) noexcept : tree_(tree) {}
    TreeRefresh(const TreeRefresh&) = delete;
    TreeRefresh& operator=(const TreeRefresh&) = delete;

    // Gives true when the selection had to move (its node was gone); the
    // control has then told its parent of the new selection. `between` runs
    // between slices (in one go without it).
    bool Run(tk::Slices::Between between = tk::Slices::Between());
    // Whether the last Run was stopped before every expanded project was read.
    bool Stopped() const noexcept { return stopped_; }
    // The projects merged by the last Run, and the one it is at.
    size_t ProjectsRead() const noexcept { return projectsRead_; }
    const SpecPath& CurrentProject() const noexcept { return current_; }
    // Lists one project's children afresh in place, as Run does for an
    // expanded one, and expands it: an item just created under it shows
    // while its siblings keep their places and expansion. False when the
    // project cannot be listed.
    bool ShowChildren(HTREEITEM project);

private:
    // A child node as the control shows it.
    struct Shown;
    struct Project {
        HTREEITEM node;
        SpecPath path;
        bool isTop;
    };
    // Merges the project's listing into its nodes; its expanded projects
    // are added to `below`, in the listing's order. False when nothing was
    // merged (the listing failed, or the run stopped before any change).
    bool Merge(const Project& project, std::vector<Project>& below);
    // Deletes every node below `node`, which is then filled again on its
    // next expansion, and gives it the expand button or not.
    void Empty(HTREEITEM node, bool hasChildren);
    void Delete(HTREEITEM node, HTREEITEM parent);
    // Moves the selection to `keep` when it lies below `node` (or on it,
    // unless `node` is `keep`).
    void SelectOutside(HTREEITEM node, HTREEITEM keep);
    bool SelectionBelow(HTREEITEM node) const;
    void ReadSelectionPath();
    void SetButton(HTREEITEM node, bool hasChildren);
    // Gives the node of `entry` the pictures and button of `look`; the node
    // may be replaced by a new one in its place (`entry` then names it).
    void ChangeLook(HTREEITEM parent, Shown& entry, const ProjectTree::NodeLook& look);
    void MarkCollapsed(HTREEITEM node);

    ProjectTree& tree_;
    HWND hwnd_ = nullptr;
    tk::Slices slices_;
    bool stopped_ = false;
    size_t projectsRead_ = 0;
    SpecPath current_;
    std::vector<HTREEITEM> selectionPath_;   // the selected node and its ancestors
    bool selectionMoved_ = false;
};
