#include "operations/CheckoutCommand.h"

#include <commctrl.h>
#include "operations/BatchReportDialog.h"
#include "operations/ItemCommands.h"
#include "operations/LocalCopyQuestion.h"
#include "operations/ProjectBatch.h"
#include "toolkit/WaitCursor.h"
#include "vss/VssError.h"

namespace itemcommands {

namespace {

bool IsProject(IVSSItem& item) {
    long type = -1;
    const bool project = item.get_Type(&type) == S_OK && type == VSSITEM_PROJECT;
    ClearVssError();
    return project;
}

} // namespace

void RunCheckoutCommand(ProjectTree& tree, DetailsPanel& details, OperationKind kind, const tk::String& userName,
                        const ShowFileDifferences& differences) {
    if (kind != OperationKind::CheckOut && kind != OperationKind::UndoCheckOut && kind != OperationKind::CheckIn)
        return;
    tk::ComPtr<IVSSItem> item = tree.SelectedItem();
    if (!item) return;
    OperationDialog dialog(item.Get(), kind);
    if (kind == OperationKind::CheckIn) {
        dialog.offeredComment = CheckoutCommentOf(*item.Get(), userName);
        if (differences) dialog.showDifferences = [&](HWND owner) { differences(*item.Get(), owner); };
    }
    if (dialog.RunModal() != IDOK) return;
    const long flags = static_cast<long>(dialog.flags);
    const int fallbackPicture = kind == OperationKind::CheckOut ? 3 : 2;
    if (IsProject(*item.Get())) {
        // Its files one by one (into sub-projects when ticked), so the window answers and the user can stop.
        HWND owner = GetAncestor(tree.Handle(), GA_ROOT);
        batch::BatchValues values;
        values.comment.assign(dialog.commentText.c_str(), dialog.commentText.Length());
        values.flags = flags;
        batch::BatchRun run;
        batch::RunOnProject(owner, kind, *item.Get(), values, run);
        if (run.closing) return;   // the window goes, nothing more is said
        BatchReportDialog::ShowIfRefused(kind, run.results, owner);
        tk::WaitCursor wait;
        ShowNodePictures(tree.Handle(), TreeView_GetSelection(tree.Handle()), *item.Get(), 0);
        details.Show();
        return;
    }
    // Read after the dialog closed, just before the call; may be absent.
    tk::BStr local = LocalSpecOf(*item.Get());
    tk::BStr comment(dialog.commentText);
    const auto call = [&](long withFlags) {
        return VssCall([&] {
            tk::WaitCursor wait;   // back before a failure is shown
            switch (kind) {
            case OperationKind::CheckOut: return item->Checkout(comment.Get(), local.Get(), withFlags);
            case OperationKind::UndoCheckOut: return item->UndoCheckout(local.Get(), withFlags);
            default: return item->Checkin(comment.Get(), local.Get(), withFlags);
            }
        });
    };
    VssOutcome outcome = call(flags);
    // Refused for a writable copy that differs: the user chooses, and the
    // call is made again with the flag that says it.
    LocalCopyAnswer answer = LocalCopyAnswer::Cancel;
    if (kind == OperationKind::CheckOut && outcome.Status() == kWritableCopyRefused &&
        AskAboutLocalCopy(outcome.Description(), answer)) {
        if (answer == LocalCopyAnswer::Cancel) return;
        const long chosen = answer == LocalCopyAnswer::Replace ? kReplaceLocalCopy : kKeepLocalCopy;
        outcome = call((flags & ~(kReplaceLocalCopy | kKeepLocalCopy)) | chosen);
    }
    if (!Succeeded(outcome)) return;
    tk::WaitCursor wait;
    // The dialog was modal: the selection is still the node the command started from.
    ShowNodePictures(tree.Handle(), TreeView_GetSelection(tree.Handle()), *item.Get(), fallbackPicture);
    details.Show();
}

} // namespace itemcommands
