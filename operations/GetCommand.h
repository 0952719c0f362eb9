#pragma once
// Get and Get Latest: the operation dialog for a version or an item, then
// its Get into the folder the dialog names.
#include "toolkit/Com.h"
#include "views/HistoryList.h"
#include "views/ProjectTree.h"
#include "sourcesafe.h"

namespace itemcommands {

// The version item of the history's selected row, or none: no row, a row
// that names no version, no selected item, or a version the server does not
// hand out (reported like every other failure).
tk::ComPtr<IVSSItem> SelectedVersionItem(const ProjectTree& tree, const HistoryList& history);

// Runs the dialog for the version item and its Get; true when Get succeeded.
bool GetVersion(tk::ComPtr<IVSSItem> versionItem);

// Get: the version selected in the history. Reports its own failure;
// nothing is refreshed.
void RunGetCommand(const ProjectTree& tree, const HistoryList& history);

// Get Latest: the selected item's latest version into its working folder; a
// project's with all its sub-projects.
void RunGetLatestCommand(const ProjectTree& tree);

} // namespace itemcommands
