#pragma once
// View: the version selected in the history, retrieved without the dialog
// into a folder of its own and opened by View's rule (OpenViewedCopy).
#include <windows.h>
#include "operations/ViewOpener.h"
#include "operations/ViewFolder.h"
#include "views/HistoryList.h"
#include "views/ProjectTree.h"

namespace itemcommands {

void RunViewCommand(const ProjectTree& tree, const HistoryList& history, ViewFolder& viewFolder,
                    const ViewOpeners& openers, HWND owner);

} // namespace itemcommands
