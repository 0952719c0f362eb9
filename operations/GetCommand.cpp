#include "operations/GetCommand.h"

#include "operations/ItemCommands.h"
#include "operations/OperationDialog.h"
#include "operations/ProjectGet.h"
#include "vss/VssError.h"

namespace itemcommands {

tk::ComPtr<IVSSItem> SelectedVersionItem(const ProjectTree& tree, const HistoryList& history) {
    tk::ComPtr<IVSSItem> versionItem;
    long number = 0;
    // A file's record in a project's history is no version of the project.
    if (history.HoldsFileRecords() || !history.SelectedVersion(number)) return versionItem;
    // A row whose version could not be read names no version.
    if (number == HistoryList::kUnknownVersion) return versionItem;
    tk::ComPtr<IVSSItem> item = tree.SelectedItem();
    if (!item) return versionItem;
    tk::Variant version(number);
    const VssOutcome outcome = VssCall([&] { return item->get_Version(version.Get(), versionItem.Put()); });
    const HRESULT status = outcome.Status();
    // Reported like every other failure: the description, or the plain text.
    if (FAILED(status) || !versionItem) {
        ReportFailure(outcome);
        versionItem.Reset();
    } else if (status != S_OK) {
        versionItem.Reset();   // only S_OK lets the command go on
    }
    return versionItem;
}

bool GetVersion(tk::ComPtr<IVSSItem> versionItem) {
    if (!versionItem) return false;
    OperationDialog dialog(versionItem.Get(), OperationKind::Get);
    if (dialog.RunModal() != IDOK) return false;
    return GetInto(*versionItem.Get(), AgainstWorkingFolder(*versionItem.Get(), dialog.itemText),
                   static_cast<long>(dialog.flags));
}

void RunGetCommand(const ProjectTree& tree, const HistoryList& history) {
    tk::ComPtr<IVSSItem> versionItem = SelectedVersionItem(tree, history);
    if (versionItem) GetVersion(versionItem);
}

void RunGetLatestCommand(const ProjectTree& tree) {
    tk::ComPtr<IVSSItem> item = tree.SelectedItem();
    if (!item) return;
    OperationDialog dialog(item.Get(), OperationKind::Get);
    if (dialog.RunModal() != IDOK) return;
    const long flags = static_cast<long>(dialog.flags);
    // A folder typed relative is taken from the item's working folder.
    const tk::String local = AgainstWorkingFolder(*item.Get(), dialog.itemText);
    if (LatestGetFlags(*item.Get()) & VSSFLAG_RECURSYES) {
        // A project: file by file, so the window answers and the user can stop.
        GetProjectLatest(GetAncestor(tree.Handle(), GA_ROOT), *item.Get(), local, flags);
        return;
    }
    GetInto(*item.Get(), local, flags);   // reports its own failure
}

} // namespace itemcommands
