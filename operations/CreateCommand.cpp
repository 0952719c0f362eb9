#include "operations/CreateCommand.h"

#include <commctrl.h>
#include "operations/AddPaths.h"
#include "operations/FileAdd.h"
#include "operations/ItemCommands.h"
#include "toolkit/WaitCursor.h"
#include "views/TreeRefresh.h"
#include "vss/VssError.h"

namespace itemcommands {

namespace {

// The project's children are read afresh in place and shown, the new items
// among them. The selection is still the project: the dialog was modal and
// the tree is disabled while files are added.
void ShowNewChildren(ProjectTree& tree) {
    tk::WaitCursor wait;
    TreeRefresh(tree).ShowChildren(TreeView_GetSelection(tree.Handle()));
}

} // namespace

void RunCreateCommand(ProjectTree& tree, OperationKind kind) {
    tk::ComPtr<IVSSItem> project = tree.SelectedItem();
    if (!project) return;
    OperationDialog dialog(project.Get(), kind);
    if (dialog.RunModal() != IDOK) return;
    if (kind == OperationKind::AddFile) {
        // One file or several, each its own call, with the window answering between them.
        const HWND owner = GetAncestor(tree.Handle(), GA_ROOT);
        const SpecPath spec = tree.PathOf(TreeView_GetSelection(tree.Handle()));
        const AddRun run = AddFiles(owner, *project.Get(), spec, PathsToAdd(dialog.itemText),
                                    dialog.commentText, static_cast<long>(dialog.flags));
        if (run.closing) return;   // the window goes; nothing more is shown
        if (run.Added()) ShowNewChildren(tree);
        ReportAdds(run, owner);
        return;
    }
    tk::BStr text(dialog.itemText);
    tk::BStr comment(dialog.commentText);
    tk::ComPtr<IVSSItem> created;   // released at once, unread
    const VssOutcome outcome = VssCall([&] {
        tk::WaitCursor wait;   // back before a failure is shown
        return project->NewSubproject(text.Get(), comment.Get(), created.Put());
    });
    created.Reset();
    if (!Succeeded(outcome)) return;
    ShowNewChildren(tree);
}

} // namespace itemcommands
