/*
 * Keeps the rows in a vector and answers the control's text requests from it, so a row number in
 * the control is also an index into that vector. New rows and heading clicks both go through Sort,
 * which reorders the vector only. The control remembers its selection by row number, so each
 * reordering is followed by clearing or rebuilding that selection and a repaint. Attach has to
 * come first: while there are no columns, Sort leaves the order as it is and SortByColumn does
 * nothing.
 */
#include "views/FileList.h"

#include <commctrl.h>
#include <utility>

bool FileList::Attach(HWND list, const FileListColumn* columns, size_t count) {
    if (!Subclass(list)) return false;
    columns_.assign(columns, columns + count);
    for (size_t i = 0; i < count; ++i) {
        LVCOLUMNW column = {};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = columns[i].width;
        // The structure wants a writable pointer because it also serves for reading columns;
        // inserting only reads the text.
        column.pszText = const_cast<wchar_t*>(columns[i].heading);
        column.iSubItem = static_cast<int>(i);
        SendMessageW(hwnd_, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
    // Mask and value name the same bit, so other extended styles of the control stay as they were.
    SendMessageW(hwnd_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    ShowSortMark();
    return true;
}

void FileList::SetRows(std::vector<FileRow> rows) {
    rows_ = std::move(rows);
    for (FileRow& row : rows_) row.selected = false;
    Sort();
    if (!hwnd_) return;
    // Index -1 means every row. Without this, a selected row 3 would stay selected and now stand
    // for another file.
    ListView_SetItemState(hwnd_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    ShowRows();
}

// The pointers lead into rows_: use them before the next SetRows or sort, which replaces or moves
// what they point to.
std::vector<const FileRow*> FileList::SelectedRows() const {
    std::vector<const FileRow*> selected;
    if (!hwnd_) return selected;
    for (int row = ListView_GetNextItem(hwnd_, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(hwnd_, row, LVNI_SELECTED)) {
        if (static_cast<size_t>(row) < rows_.size()) selected.push_back(&rows_[static_cast<size_t>(row)]);
    }
    return selected;
}

size_t FileList::SelectedCount() const {
    return hwnd_ ? static_cast<size_t>(ListView_GetSelectedCount(hwnd_)) : 0;
}

void FileList::SortByColumn(int index) {
    if (index < 0 || static_cast<size_t>(index) >= columns_.size()) return;
    // Starting from column 0 ascending, a click on 0 gives descending, and a click on 2 then gives
    // 2 ascending.
    ascending_ = index == sortIndex_ ? !ascending_ : true;
    sortIndex_ = index;
    // Rows move: their selection moves with them.
    if (hwnd_) {
        for (FileRow& row : rows_) row.selected = false;
        for (int row = ListView_GetNextItem(hwnd_, -1, LVNI_SELECTED); row >= 0;
             row = ListView_GetNextItem(hwnd_, row, LVNI_SELECTED)) {
            if (static_cast<size_t>(row) < rows_.size()) rows_[static_cast<size_t>(row)].selected = true;
        }
    }
    Sort();
    ShowSortMark();
    if (!hwnd_) return;
    ListView_SetItemState(hwnd_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    for (size_t row = 0; row < rows_.size(); ++row)
        if (rows_[row].selected) ListView_SetItemState(hwnd_, static_cast<int>(row), LVIS_SELECTED, LVIS_SELECTED);
    InvalidateRect(hwnd_, nullptr, TRUE);
}

LRESULT FileList::OnGetDispInfo(NMHDR* header, bool&) {
    NMLVDISPINFOW* info = reinterpret_cast<NMLVDISPINFOW*>(header);
    LVITEMW& item = info->item;
    if (!(item.mask & LVIF_TEXT) || !item.pszText || item.cchTextMax <= 0) return 0;
    // Emptied first, so that a row or column out of range shows a blank cell.
    item.pszText[0] = L'\0';
    if (item.iItem < 0 || static_cast<size_t>(item.iItem) >= rows_.size()) return 0;
    if (item.iSubItem < 0 || static_cast<size_t>(item.iSubItem) >= columns_.size()) return 0;
    const std::wstring& text = CellText(rows_[static_cast<size_t>(item.iItem)], columns_[static_cast<size_t>(item.iSubItem)].column);
    // The control's buffer may be shorter than the text: cut, always terminated.
    lstrcpynW(item.pszText, text.c_str(), item.cchTextMax);
    return 0;
}

LRESULT FileList::OnColumnClick(NMHDR* header, bool&) {
    SortByColumn(reinterpret_cast<const NMLISTVIEW*>(header)->iSubItem);
    return 0;
}

void FileList::Sort() {
    if (static_cast<size_t>(sortIndex_) < columns_.size())
        SortRows(rows_, columns_[static_cast<size_t>(sortIndex_)].column, ascending_);
}

void FileList::ShowSortMark() {
    HWND heading = hwnd_ ? ListView_GetHeader(hwnd_) : nullptr;
    if (!heading) return;
    for (int i = 0; i < static_cast<int>(columns_.size()); ++i) {
        HDITEMW look = {};
        look.mask = HDI_FORMAT;
        if (!Header_GetItem(heading, i, &look)) continue;
        // Both arrows go from every heading, so the previously sorted one loses its mark; the
        // other format bits, such as alignment, are written back unchanged.
        look.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (i == sortIndex_) look.fmt |= ascending_ ? HDF_SORTUP : HDF_SORTDOWN;
        Header_SetItem(heading, i, &look);
    }
}

void FileList::ShowRows() {
    // Owner data: the count is all the control keeps; one repaint shows the rows.
    SendMessageW(hwnd_, LVM_SETITEMCOUNT, rows_.size(), 0);
    InvalidateRect(hwnd_, nullptr, TRUE);
}
