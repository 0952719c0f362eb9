#pragma once
// A sortable list of file rows: an owner-data list view (LVS_OWNERDATA,
// report view) whose rows live here, so that a fill of any length costs one
// count and one repaint. Its columns are chosen by its window; a click on a
// heading sorts by that column, a second click on the same heading reverses
// the order, and the heading shows the direction. A sort keeps the selected
// rows selected.
//
// The window passes the control's notifications back (reflection): the texts
// (LVN_GETDISPINFOW) and the heading clicks (LVN_COLUMNCLICK) are handled
// here.
#include <vector>
#include "toolkit/Window.h"
#include "views/FileRows.h"

struct FileListColumn {
    FileColumn column;
    const wchar_t* heading;
    int width;
};

class FileList : public tk::ControlView {
public:
    // Binds the control and makes its columns, full-row select on.
    bool Attach(HWND list, const FileListColumn* columns, size_t count);

    // Shows `rows` in the present order of sorting; the selection is emptied.
    void SetRows(std::vector<FileRow> rows);
    const std::vector<FileRow>& Rows() const noexcept { return rows_; }
    // The selected rows, in the order shown.
    std::vector<const FileRow*> SelectedRows() const;
    size_t SelectedCount() const;

    // Sorts by the column shown at `index` (as a heading click does).
    void SortByColumn(int index);
    int SortColumn() const noexcept { return sortIndex_; }
    bool SortAscending() const noexcept { return ascending_; }

    TK_BEGIN_MESSAGE_TABLE(FileList)
        TK_ON_NOTIFY_CODE(LVN_GETDISPINFOW, OnGetDispInfo)
        TK_ON_NOTIFY_CODE(LVN_COLUMNCLICK, OnColumnClick)
    TK_END_MESSAGE_TABLE()

    LRESULT OnGetDispInfo(NMHDR* header, bool& handled);
    LRESULT OnColumnClick(NMHDR* header, bool& handled);

private:
    void Sort();
    void ShowSortMark();
    void ShowRows();

    std::vector<FileListColumn> columns_;
    std::vector<FileRow> rows_;
    int sortIndex_ = 0;
    bool ascending_ = true;
};
