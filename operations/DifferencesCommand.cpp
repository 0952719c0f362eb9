/*
 * Compares a version of the file selected in the tree with its local copy or with another version.
 * RunShowDifferencesCommand picks the versions from the tree, the history list and, where needed,
 * a prompt. CompareWithLocalCopy and CompareTwoVersions have Retrieve write each version to disk,
 * then pass the paths and shown names to Show. One CompareSetting carries the view folder, the
 * external command and the owner window through these steps, and a step that fails ends the
 * command.
 */
#include "operations/DifferencesCommand.h"

#include "operations/Differences.h"
#include "operations/GetCommand.h"
#include "operations/ItemCommands.h"
#include "operations/VersionPrompt.h"
#include "toolkit/Error.h"
#include "toolkit/VisibleText.h"
#include "vss/VssError.h"

namespace itemcommands {

namespace {

// A version of the file retrieved into a folder of its own, and how it is named.
struct RetrievedVersion {
    tk::String path;
    tk::String shownName;   // "$/Web/a.txt, version 3"
};

bool IsFile(IVSSItem& item) {
    // Starts as a project and needs exactly S_OK below, so an item whose type cannot be read
    // counts as no file.
    long type = VSSITEM_PROJECT;
    return item.get_Type(&type) == S_OK && type == VSSITEM_FILE;
}

// The name and number are read before a folder is asked for, so a failure there leaves nothing on
// disk. Place must come before GetInto, which needs the path it gives. `out` is complete only when
// this gives true: after a failed get it holds a path but no shown name.
bool Retrieve(IVSSItem& version, const tk::String& shownSpec, ViewFolder& viewFolder, RetrievedVersion& out) {
    tk::BStr name;
    if (!Succeeded(VssCall([&] { return version.get_Name(name.Put()); }))) return false;
    long number = 0;
    if (!Succeeded(VssCall([&] { return version.get_VersionNumber(&number); }))) return false;
    const HRESULT placed = viewFolder.Place(name.ToString(), out.path);
    if (FAILED(placed)) {
        ShowInformation(tk::String::Format(L"No folder for the copy could be made in %s. %s",
                                           viewFolder.Root().c_str(), tk::SystemText(placed).c_str()));
        return false;
    }
    if (!GetInto(version, out.path, 0)) return false;   // reports its own failure
    out.shownName = shownSpec + tk::String::Format(L", version %ld", number);
    return true;
}

// The file's version `number`, or none (reported).
tk::ComPtr<IVSSItem> VersionOf(IVSSItem& file, long number) {
    tk::ComPtr<IVSSItem> version;
    tk::Variant which(number);
    const VssOutcome outcome = VssCall([&] { return file.get_Version(which.Get(), version.Put()); });
    // A success status other than S_OK, or a null pointer, also counts as none, so the caller has
    // only the pointer to test.
    if (!Succeeded(outcome) || outcome.Status() != S_OK || !version) version.Reset();
    return version;
}

// An empty text stands for a failed read, and both compare functions stop on it.
tk::String ShownSpecOf(IVSSItem& file) {
    tk::BStr spec;
    if (!Succeeded(VssCall([&] { return file.get_Spec(spec.Put()); }))) return tk::String();
    return tk::VisibleText(spec.ToString());
}

void Show(const tk::String& shownSpec, const diffwindow::DiffSide& left, const diffwindow::DiffSide& right,
          const CompareSetting& setting) {
    const HRESULT shown = ShowDifferencesOf(setting.owner, setting.externalCommand, shownSpec.c_str(), left, right);
    if (FAILED(shown))
        ShowInformation(tk::String::Format(L"The differences could not be shown. %s", tk::SystemText(shown).c_str()));
}

void CompareWithLocalCopy(IVSSItem& file, IVSSItem& version, const CompareSetting& setting) {
    const tk::String shownSpec = ShownSpecOf(file);
    if (shownSpec.IsEmpty()) return;
    const tk::String local = LocalSpecOf(file).ToString();
    // An empty path, a missing file and a folder all end in the same message. This comes before
    // Retrieve, so that no version is fetched when there is nothing to compare it with.
    const DWORD attributes = local.IsEmpty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(local);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ShowInformation(tk::String::Format(L"%s has no local copy to compare with.", shownSpec.c_str()));
        return;
    }
    RetrievedVersion retrieved;
    if (!Retrieve(version, shownSpec, setting.viewFolder, retrieved)) return;
    Show(shownSpec, {retrieved.path.c_str(), retrieved.shownName.c_str()}, {local.c_str(), L"local copy"}, setting);
}

// The older version on the left, the newer on the right.
void CompareTwoVersions(IVSSItem& file, IVSSItem& older, IVSSItem& newer, const CompareSetting& setting) {
    const tk::String shownSpec = ShownSpecOf(file);
    if (shownSpec.IsEmpty()) return;
    // Both copies can bear the same file name, so they rely on Place giving each its own folder;
    // in a shared one the second would overwrite the first.
    RetrievedVersion left, right;
    if (!Retrieve(older, shownSpec, setting.viewFolder, left)) return;
    if (!Retrieve(newer, shownSpec, setting.viewFolder, right)) return;
    Show(shownSpec, {left.path.c_str(), left.shownName.c_str()}, {right.path.c_str(), right.shownName.c_str()},
         setting);
}

} // namespace

void CompareLatestWithLocalCopy(IVSSItem& file, const CompareSetting& setting) {
    // The item taken from the tree stands for its own latest version, so it serves as both
    // arguments.
    CompareWithLocalCopy(file, file, setting);
}

void RunShowDifferencesCommand(const ProjectTree& tree, const HistoryList& history, ViewFolder& viewFolder,
                               const std::wstring& externalCommand, HWND owner, CompareWith with) {
    tk::ComPtr<IVSSItem> item = tree.SelectedItem();
    if (!item) return;
    if (!IsFile(*item.Get())) {
        ShowInformation(L"Show Differences compares a file with its local copy: select a file.");
        return;
    }
    const CompareSetting setting{viewFolder, externalCommand, owner};
    long selected = 0;
    const bool versionSelected = history.SelectedVersion(selected);
    if (with == CompareWith::LocalCopy) {
        // With no version selected in the history, the tree's item is used and the latest version
        // is compared. A selected version that cannot be had gives null and ends the command,
        // rather than falling back to the latest.
        tk::ComPtr<IVSSItem> version = versionSelected ? SelectedVersionItem(tree, history) : item;
        if (version) CompareWithLocalCopy(*item.Get(), *version.Get(), setting);
        return;
    }
    if (!versionSelected) return;
    tk::ComPtr<IVSSItem> version = SelectedVersionItem(tree, history);
    if (!version) return;   // reported, or no version to be had
    // The previous version's number, also what the prompt is handed: 4 when 5 is selected.
    // Selecting 1 gives 0, which the check below turns away.
    long other = selected - 1;
    if (with == CompareWith::PreviousVersion) {
        if (other < 1) {
            ShowInformation(tk::String::Format(L"Version %ld is the first: it has none before it.", selected));
            return;
        }
    } else if (!PromptForVersion(owner, selected, other)) {
        return;
    }
    tk::ComPtr<IVSSItem> otherVersion = VersionOf(*item.Get(), other);
    if (!otherVersion) return;
    // The numbers decide the sides, as the user may enter a later version than the selected one:
    // with 5 selected, 3 goes on the left of 5, but 8 goes on its right.
    if (other < selected) CompareTwoVersions(*item.Get(), *otherVersion.Get(), *version.Get(), setting);
    else CompareTwoVersions(*item.Get(), *version.Get(), *otherVersion.Get(), setting);
}

} // namespace itemcommands
