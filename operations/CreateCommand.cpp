#include "operations/CreateCommand.h"

#include <commctrl.h>
#include "operations/ItemCommands.h"
#include "toolkit/WaitCursor.h"
#include "views/TreeRefresh.h"
#include "vss/VssError.h"

namespace itemcommands {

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
    // The dialog was modal: the selection is still the project. Its children
    // are read afresh in place and shown, the new item among them.
    TreeRefresh(tree).ShowChildren(TreeView_GetSelection(tree.Handle()));
}

} // namespace itemcommands
