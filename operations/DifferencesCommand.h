#pragma once
// Show Differences (command 32801) and its variants on the history's
// selected version. Versions are retrieved without the dialog into folders
// of their own (as View does), and both sides are shown by
// ShowDifferencesOf: in the external program of `externalCommand`, or in
// the Differences window.
#include <windows.h>
#include <string>
#include "operations/ViewFolder.h"
#include "views/HistoryList.h"
#include "views/ProjectTree.h"

namespace itemcommands {

// What the history's selected version is compared with.
enum class CompareWith {
    LocalCopy,         // the file's local copy (the latest version without a selection)
    PreviousVersion,   // the version before it
    NamedVersion,      // a version the user names in a prompt
};

// Everything a compare needs besides the items.
struct CompareSetting {
    ViewFolder& viewFolder;
    std::wstring externalCommand;
    HWND owner;
};

void RunShowDifferencesCommand(const ProjectTree& tree, const HistoryList& history, ViewFolder& viewFolder,
                               const std::wstring& externalCommand, HWND owner,
                               CompareWith with = CompareWith::LocalCopy);

// The file's latest version against its local copy (the check-in dialog's
// Differences); reports its own failures.
void CompareLatestWithLocalCopy(IVSSItem& file, const CompareSetting& setting);

} // namespace itemcommands
