#pragma once
// Load History and Refresh as long commands: the views read in slices
// (tk::Slices) on the window's thread, and between slices a LongCommand
// pumps the messages, so the main window answers throughout; the owner's
// controls are off meanwhile, and a run that lasts shows its progress
// window. Why the window's thread: the server is apartment-threaded, and a
// second thread would need a second login (Korvane keeps no password).
//
// Cancel leaves a sound view: the history shows the rows read so far and a
// box says the list is cut short; a refresh ends after the project it is
// merging, every other project as it was, and a box says so. Closing the
// owner meanwhile says nothing more.
#include <windows.h>
#include "views/HistoryList.h"
#include "views/ProjectTree.h"

namespace itemcommands {

enum class HistoryScope {
    Item,               // Load History
    ProjectWithFiles,   // Project History
};

// The history of the tree's selected item into `history`.
HistoryList::LoadEnd LoadHistory(HWND owner, const ProjectTree& tree, HistoryList& history, HistoryScope scope);

struct RefreshEnd {
    bool selectionMoved = false;   // the selected node was gone (see TreeRefresh::Run)
    bool stopped = false;          // some expanded projects were not read again
};

// Reads every expanded project of `tree` again (TreeRefresh).
RefreshEnd RefreshTree(HWND owner, ProjectTree& tree);

} // namespace itemcommands
