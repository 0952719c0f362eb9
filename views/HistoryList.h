#pragma once
// The history list (control 1034): one row per version of the selected item.
#include "toolkit/Com.h"
#include "toolkit/Window.h"
#include "views/ProjectTree.h"

class HistoryList : public tk::ControlView {
public:
    bool Attach(HWND list) { return Subclass(list); }
    void CreateColumns();                   // the four columns and full-row select
    void Load(const ProjectTree& tree);     // Load History
    void Clear();                           // remove all rows
    // The stored version number of the selected row; false without one.
    bool SelectedVersion(long& number) const;
    size_t RowCount() const;

    // The Get rule: enables or disables `getButton` from an item-changed notification.
    static void ApplyGetRule(const NMLISTVIEW& change, HWND getButton);
    // Handles none of the control's messages: its reflected notifications end
    // in the list view's default processing.
};
