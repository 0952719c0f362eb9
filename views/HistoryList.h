#pragma once
// The history list (control 1034): one row per version of the selected item.
//
// The control is an owner-data list view (LVS_OWNERDATA): the rows live here,
// in `rows`, and the control asks for their texts with LVN_GETDISPINFOW, which
// its parent passes back (reflected). A history has no upper length, and an
// owner-data list fills and empties in constant time where a plain list
// view's delete-all is quadratic; `rows` keeps all their texts in one buffer,
// so that emptying it is as cheap.
//
// A row's cells: column 0 the version number by "%d" or "???", then the user,
// the date, the action and the comment on one line, each "???" when
// unreadable; its info tip is the whole comment. The number stored with the
// row is the one Get asks the server for.
//
// A load may run in slices (tk::Slices) with the window's messages handled
// between them. Stopped there, it shows the rows read so far and says so
// (Partial). Emptied meanwhile (Clear, as a selection of another item does,
// or another load), it drops what it read: one history never mixes with
// another's rows.
#include <climits>
#include <string>
#include "toolkit/Com.h"
#include "toolkit/Slices.h"
#include "toolkit/Window.h"
#include "views/HistoryRows.h"
#include "views/ProjectTree.h"

// What a row knows of its version, as shown ("???" for what was unreadable).
struct VersionDetails {
    long number = 0;
    std::wstring versionText, user, date, action, label, comment;
};

class HistoryList : public tk::ControlView {
public:
    // Stored for a version whose number could not be read. Versions count
    // from 1; LONG_MIN names no version (unlike 0, which some servers take for
    // "the latest"), so Get on such a row retrieves nothing.
    static constexpr long kUnknownVersion = LONG_MIN;

    // How a load ended.
    enum class LoadEnd {
        Whole,      // every version read (or the history could not be read)
        Stopped,    // `between` said stop: the rows read so far are shown
        Replaced,   // the list was emptied or loaded again meanwhile: nothing of this load is shown
    };

    bool Attach(HWND list) { return Subclass(list); }
    void CreateColumns();                   // the five columns, full-row select, info tips
    // Load History; `between` runs between slices (in one go without it).
    LoadEnd Load(const ProjectTree& tree, tk::Slices::Between between = tk::Slices::Between());
    // A selected project's history with its files' records among its own
    // (nothing for a file). Such rows may belong to other items than the
    // selected one, so Get and View stay off for them.
    LoadEnd LoadProjectWithFiles(const ProjectTree& tree, tk::Slices::Between between = tk::Slices::Between());
    // Whether the rows are only the first part of the history (a stopped load).
    bool Partial() const noexcept { return partial_; }
    // Whether the rows are a project's history with its files' records.
    bool HoldsFileRecords() const noexcept { return withFiles_; }
    void Clear();                           // remove all rows
    // Whether the rows are a history loaded for an item (since the last Clear).
    bool Loaded() const noexcept { return historyLoaded; }
    // The stored version number of the selected row; false without one.
    bool SelectedVersion(long& number) const;
    // Selects the first row of this version and shows it; false when no row has it.
    bool SelectVersion(long number);
    // The selected row's cells, the whole comment and the label; false without one.
    bool SelectedRow(VersionDetails& details) const;
    size_t RowCount() const;

    // The Get rule: enables or disables `getButton` from an item-changed notification.
    static void ApplyGetRule(const NMLISTVIEW& change, HWND getButton);

    // The control's texts come from `rows` (reflected LVN_GETDISPINFOW), and
    // so does its search by text (typing in the list, LVM_FINDITEMW), which an
    // owner-data list asks of its owner with LVN_ODFINDITEMW.
    TK_BEGIN_MESSAGE_TABLE(HistoryList)
        TK_ON_NOTIFY_CODE(LVN_GETDISPINFOW, OnGetDispInfo)
        TK_ON_NOTIFY_CODE(LVN_ODFINDITEMW, OnFindItem)
        TK_ON_NOTIFY_CODE(LVN_GETINFOTIPW, OnGetInfoTip)
        TK_ON_MESSAGE(WM_SYSKEYDOWN, OnSystemKey)
        TK_ON_MESSAGE(WM_SYSKEYUP, OnSystemKey)
    TK_END_MESSAGE_TABLE()

    LRESULT OnGetDispInfo(NMHDR* header, bool& handled);
    LRESULT OnGetInfoTip(NMHDR* header, bool& handled);
    // The row whose column 0 matches the search (a prefix with LVFI_PARTIAL,
    // else the whole text, letter case ignored), or -1.
    LRESULT OnFindItem(NMHDR* header, bool& handled);
    // Shift+F10 asks for the context menu, as the menu key does.
    LRESULT OnSystemKey(const tk::Message& m, bool& handled);

private:
    void ShowRows();
    LoadEnd LoadWith(const ProjectTree& tree, bool withFiles, tk::Slices::Between between);
    HistoryRows rows;
    bool withFiles_ = false;
    bool historyLoaded = false;
    bool partial_ = false;
    unsigned generation_ = 0;   // counts the Clears; a load in slices ends when it moves
};
