/*
 * Asks for a label and a comment for the selected item and applies them in one server call.
 */
#include "operations/LabelCommand.h"

#include "operations/ItemCommands.h"
#include "operations/OperationDialog.h"
#include "toolkit/WaitCursor.h"
#include "vss/VssError.h"

namespace itemcommands {

void RunLabelCommand(const ProjectTree& tree) {
    tk::ComPtr<IVSSItem> item = tree.SelectedItem();
    if (!item) return;
    OperationDialog dialog(item.Get(), OperationKind::Label);
    if (dialog.RunModal() != IDOK) return;
    tk::BStr label(dialog.itemText);
    tk::BStr comment(dialog.commentText);
    Succeeded(VssCall([&] {
        // The wait cursor ends with the lambda, before Succeeded can show a failure.
        tk::WaitCursor wait;
        return item->Label(label.Get(), comment.Get());
    }));
}

} // namespace itemcommands
