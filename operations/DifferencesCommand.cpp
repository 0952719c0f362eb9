#include "operations/DifferencesCommand.h"

#include "operations/Differences.h"
#include "operations/GetCommand.h"
#include "operations/ItemCommands.h"
#include "toolkit/Error.h"
#include "toolkit/VisibleText.h"
#include "vss/VssError.h"

namespace itemcommands {

void RunShowDifferencesCommand(const ProjectTree& tree, const HistoryList& history, ViewFolder& viewFolder,
                               const std::wstring& externalCommand, HWND owner) {
    tk::ComPtr<IVSSItem> item = tree.SelectedItem();
    if (!item) return;
    long type = VSSITEM_PROJECT;
    if (item->get_Type(&type) != S_OK || type != VSSITEM_FILE) {
        ShowInformation(L"Show Differences compares a file with its local copy: select a file.");
        return;
    }
    long selected = 0;
    tk::ComPtr<IVSSItem> version = history.SelectedVersion(selected) ? SelectedVersionItem(tree, history) : item;
    if (!version) return;   // reported, or no version to be had

    tk::BStr spec, name;
    if (!Succeeded(VssCall([&] { return item->get_Spec(spec.Put()); }))) return;
    if (!Succeeded(VssCall([&] { return version->get_Name(name.Put()); }))) return;
    long number = 0;
    if (!Succeeded(VssCall([&] { return version->get_VersionNumber(&number); }))) return;
    const tk::String shownSpec = tk::VisibleText(spec.ToString());

    const tk::String local = LocalSpecOf(*item.Get()).ToString();
    const DWORD attributes = local.IsEmpty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(local);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ShowInformation(tk::String::Format(L"%s has no local copy to compare with.", shownSpec.c_str()));
        return;
    }

    tk::String copy;
    const HRESULT placed = viewFolder.Place(name.ToString(), copy);
    if (FAILED(placed)) {
        ShowInformation(tk::String::Format(L"No folder for the copy could be made in %s. %s",
                                           viewFolder.Root().c_str(), tk::SystemText(placed).c_str()));
        return;
    }
    if (!GetInto(*version.Get(), copy, 0)) return;   // reports its own failure

    const diffwindow::DiffSide left{copy.c_str(),
                                    (shownSpec + tk::String::Format(L", version %ld", number)).c_str()};
    const diffwindow::DiffSide right{local.c_str(), L"local copy"};
    const HRESULT shown = ShowDifferencesOf(owner, externalCommand, shownSpec.c_str(), left, right);
    if (FAILED(shown))
        ShowInformation(tk::String::Format(L"The differences could not be shown. %s", tk::SystemText(shown).c_str()));
}

} // namespace itemcommands
