#pragma once
// Reading and driving a file list window (Checked Out, Files) from a test:
// its rows as the list view shows them, heading clicks through the header
// control, row selection and button presses.
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>
#include "lists/FileListWindowIds.h"
#include "tests/support/DialogDriver.h"

namespace listtest {

inline HWND ListOf(HWND window) { return GetDlgItem(window, IDC_FILELIST_LIST); }

inline std::wstring CellOf(HWND window, int row, int column) {
    wchar_t text[512] = L"";
    ListView_GetItemText(ListOf(window), row, column, text, 512);
    return text;
}

inline int RowCount(HWND window) { return ListView_GetItemCount(ListOf(window)); }

// Column `column` of every row, top to bottom.
inline std::vector<std::wstring> ColumnOf(HWND window, int column) {
    std::vector<std::wstring> texts;
    for (int row = 0; row < RowCount(window); ++row) texts.push_back(CellOf(window, row, column));
    return texts;
}

inline std::vector<std::wstring> Headings(HWND window) {
    std::vector<std::wstring> headings;
    HWND header = ListView_GetHeader(ListOf(window));
    for (int i = 0; i < Header_GetItemCount(header); ++i) {
        wchar_t text[128] = L"";
        HDITEMW item = {};
        item.mask = HDI_TEXT;
        item.pszText = text;
        item.cchTextMax = 128;
        Header_GetItem(header, i, &item);
        headings.push_back(text);
    }
    return headings;
}

// The sort mark the heading shows: 1 up, -1 down, 0 none.
inline int SortMark(HWND window, int column) {
    HDITEMW item = {};
    item.mask = HDI_FORMAT;
    Header_GetItem(ListView_GetHeader(ListOf(window)), column, &item);
    return (item.fmt & HDF_SORTUP) ? 1 : ((item.fmt & HDF_SORTDOWN) ? -1 : 0);
}

// A left click in the middle of the heading, as the mouse gives it.
inline void ClickHeading(HWND window, int column) {
    HWND header = ListView_GetHeader(ListOf(window));
    RECT r = {0, 0, 0, 0};
    Header_GetItemRect(header, column, &r);
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(header, WM_LBUTTONUP, 0, at);
    fake::PumpFor(10);
}

// Selects exactly the rows whose column-0 text is in `names`.
inline void SelectRows(HWND window, const std::vector<std::wstring>& names) {
    HWND list = ListOf(window);
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
    for (int row = 0; row < RowCount(window); ++row)
        for (const std::wstring& name : names)
            if (CellOf(window, row, 0) == name) ListView_SetItemState(list, row, LVIS_SELECTED, LVIS_SELECTED);
    fake::PumpFor(10);
}

inline std::vector<std::wstring> SelectedNames(HWND window) {
    std::vector<std::wstring> names;
    HWND list = ListOf(window);
    for (int row = ListView_GetNextItem(list, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(list, row, LVNI_SELECTED))
        names.push_back(CellOf(window, row, 0));
    return names;
}

// A click on a check box: it changes its state and tells the window.
inline void ClickCheckBox(HWND window, int id) {
    SendMessageW(GetDlgItem(window, id), BM_CLICK, 0, 0);
    fake::PumpFor(10);
}

inline bool Enabled(HWND window, int id) { return IsWindowEnabled(GetDlgItem(window, id)) != FALSE; }

} // namespace listtest
