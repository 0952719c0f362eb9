/*
 * Runs the two long view loads under a LongCommand: the view calls back between slices, the
 * callback hands the count read to Reached, and its answer goes back to the view, which says at
 * the end whether it was stopped. Both functions carry their results out of an inner block in
 * locals, because the box shown afterwards needs them when the LongCommand is already destroyed.
 */
#include "operations/ViewReading.h"

#include "operations/LongCommand.h"
#include "toolkit/VisibleText.h"
#include "views/TreeRefresh.h"
#include "vss/VssError.h"

namespace itemcommands {

namespace {

// The selected node's path as the window shows it, for the progress's title.
tk::String SelectedPath(const ProjectTree& tree) {
    // Without a tree window or a selection the title's item is empty, and PathOf is not asked
    // about a null node.
    const HTREEITEM node = tree.Handle() ? TreeView_GetSelection(tree.Handle()) : nullptr;
    return node ? tk::VisibleText(tree.PathOf(node)) : tk::String();
}

} // namespace

HistoryList::LoadEnd LoadHistory(HWND owner, const ProjectTree& tree, HistoryList& history, HistoryScope scope) {
    const tk::String command = scope == HistoryScope::Item ? L"Load History" : L"Project History";
    const tk::String item = SelectedPath(tree);
    HistoryList::LoadEnd end = HistoryList::LoadEnd::Whole;
    bool closing = false;
    {
        LongCommand running(owner, command, item, LongCommand::kVersions);
        const auto between = [&](size_t read) { return running.Reached(read, item); };
        end = scope == HistoryScope::Item ? history.Load(tree, between) : history.LoadProjectWithFiles(tree, between);
        // Closing can only be asked while `running` exists, and the test after the block needs the
        // answer.
        closing = running.Closing();
    }   // the progress window is gone and the controls are back before any box
    if (end == HistoryList::LoadEnd::Stopped && !closing) {
        const tk::String text = command + L" stopped: the list shows the first " +
                                LongCommand::Count(history.RowCount()) + L" versions only.";
        ShowInformation(text.c_str());
    }
    return end;
}

RefreshEnd RefreshTree(HWND owner, ProjectTree& tree) {
    RefreshEnd end;
    bool closing = false;
    size_t read = 0;
    {
        LongCommand running(owner, L"Refresh", L"$/", LongCommand::kProjects);
        // Declared after `running`, so it is destroyed first; its count and its stopped state have
        // to be copied before the block ends.
        TreeRefresh refresh(tree);
        // Counted by the projects merged; the nodes are the slices' steps.
        end.selectionMoved = refresh.Run([&](size_t) {
            return running.Reached(refresh.ProjectsRead(), tk::VisibleText(refresh.CurrentProject()));
        });
        end.stopped = refresh.Stopped();
        read = refresh.ProjectsRead();
        closing = running.Closing();
    }
    if (end.stopped && !closing) {
        const tk::String text = L"Refresh stopped: " + LongCommand::Count(read) +
                                L" projects were read again; the others show what they showed before.";
        ShowInformation(text.c_str());
    }
    return end;
}

} // namespace itemcommands
