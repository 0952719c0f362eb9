#pragma once
// Show Differences (command 32801): the selected file's local copy against a
// version of it, the one selected in the history or, when none is, the
// latest. The version is retrieved without the dialog into a folder of its
// own (as View does), and both are shown by ShowDifferencesOf: in the
// external program of `externalCommand`, or in the Differences window.
#include <windows.h>
#include <string>
#include "operations/ViewFolder.h"
#include "views/HistoryList.h"
#include "views/ProjectTree.h"

namespace itemcommands {

void RunShowDifferencesCommand(const ProjectTree& tree, const HistoryList& history, ViewFolder& viewFolder,
                               const std::wstring& externalCommand, HWND owner);

} // namespace itemcommands
