#include "operations/ViewCommand.h"

#include "operations/GetCommand.h"
#include "operations/ItemCommands.h"
#include "toolkit/Error.h"
#include "vss/VssError.h"

namespace itemcommands {

namespace {

// A copy for reading is read-only, like every retrieved file; a folder (the
// version of a project) stays as it is.
void MakeReadOnly(const tk::String& path) {
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    SetFileAttributesW(path, attributes | FILE_ATTRIBUTE_READONLY);   // the copy still opens when this fails
}

} // namespace

void RunViewCommand(const ProjectTree& tree, const HistoryList& history, ViewFolder& viewFolder,
                    const ViewOpeners& openers, HWND owner) {
    tk::ComPtr<IVSSItem> versionItem = SelectedVersionItem(tree, history);
    if (!versionItem) return;
    tk::BStr name;
    if (!Succeeded(VssCall([&] { return versionItem->get_Name(name.Put()); }))) return;

    tk::String path;
    const HRESULT placed = viewFolder.Place(name.ToString(), path);
    if (FAILED(placed)) {
        ShowInformation(tk::String::Format(L"No folder for the copy could be made in %s. %s",
                                           viewFolder.Root().c_str(), tk::SystemText(placed).c_str()));
        return;
    }
    // As Get, without the dialog.
    if (!GetInto(*versionItem.Get(), path, 0)) return;

    MakeReadOnly(path);
    const HRESULT opened = OpenViewedCopy(owner, path, openers);
    if (FAILED(opened))
        ShowInformation(tk::String::Format(L"%s could not be opened. %s", path.c_str(), tk::SystemText(opened).c_str()));
}

} // namespace itemcommands
