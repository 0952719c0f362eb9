#include "operations/CreateCommand.h"

#include <commctrl.h>
#include "operations/ItemCommands.h"
#include "toolkit/WaitCursor.h"
#include "vss/VssError.h"

namespace itemcommands {

namespace {

// Deletes the selected project's node with everything below it and inserts
// the project again as the last child of the same parent, so that its
// children, the new item among them, are read afresh.
void RebuildSelectedProject(ProjectTree& tree, IVSSItem* project, bool expand) {
    HWND control = tree.Handle();
    HTREEITEM node = TreeView_GetSelection(control);
    if (!node) return;
    HTREEITEM parent = TreeView_GetParent(control, node);
    const SpecPath path = tree.PathOf(node);
    TreeView_DeleteItem(control, node);
    HTREEITEM selectNode = nullptr;
    tree.InsertItem(project, parent, path, selectNode);
    if (!selectNode) return;
    TreeView_SelectItem(control, selectNode);
    if (expand) TreeView_Expand(control, selectNode, TVE_EXPAND);
}

} // namespace

void RunCreateCommand(ProjectTree& tree, OperationKind kind) {
    tk::ComPtr<IVSSItem> project = tree.SelectedItem();
    if (!project) return;
    OperationDialog dialog(project.Get(), kind);
    if (dialog.RunModal() != IDOK) return;
    tk::BStr text(dialog.itemText);
    tk::BStr comment(dialog.commentText);
    tk::ComPtr<IVSSItem> created;   // released at once, unread
    const VssOutcome outcome = VssCall([&] {
        tk::WaitCursor wait;   // back before a failure is shown
        if (kind == OperationKind::AddFile)
            return project->Add(text.Get(), comment.Get(), static_cast<long>(dialog.flags), created.Put());
        return project->NewSubproject(text.Get(), comment.Get(), created.Put());
    });
    created.Reset();
    if (!Succeeded(outcome)) return;
    tk::WaitCursor wait;
    RebuildSelectedProject(tree, project.Get(), kind == OperationKind::NewProject);
}

} // namespace itemcommands
