#pragma once
// Reading and answering a running operation dialog (201) from a test.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "operations/OperationDialogIds.h"
#include "tests/support/DialogDriver.h"

namespace optest {

// What the dialog showed when it was answered.
struct Shown {
    bool seen = false;
    std::wstring caption;
    std::wstring prompt;
    std::wstring item;
    std::wstring comment;
    bool itemReadOnly = false;
    bool commentReadOnly = false;
    bool browseEnabled = false;
    std::wstring columnHeading;
    std::vector<std::wstring> rows;   // texts in list order
    std::vector<LPARAM> rowData;      // the positions stored with them
    std::vector<bool> ticked;         // at opening
    int columnWidth = 0;
    int headingWidth = 0;             // the heading's text width
    std::vector<int> rowWidths;       // each row's text width plus its check box
};

// How to answer it. Null texts are left as the dialog shows them.
struct Answer {
    std::vector<std::wstring> tick;   // row texts to tick
    const wchar_t* item = nullptr;
    const wchar_t* comment = nullptr;
    int button = IDOK;
};

inline bool ReadOnly(HWND dialog, int id) {
    return (GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE) & ES_READONLY) != 0;
}

inline Shown Read(HWND dialog) {
    Shown s;
    s.seen = true;
    s.caption = fake::WindowText(dialog);
    s.prompt = fake::ItemText(dialog, IDC_OPERATION_PROMPT);
    s.item = fake::ItemText(dialog, IDC_OPERATION_ITEM);
    s.comment = fake::ItemText(dialog, IDC_OPERATION_COMMENT);
    s.itemReadOnly = ReadOnly(dialog, IDC_OPERATION_ITEM);
    s.commentReadOnly = ReadOnly(dialog, IDC_OPERATION_COMMENT);
    s.browseEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_OPERATION_BROWSE)) != FALSE;
    HWND list = GetDlgItem(dialog, IDC_OPERATION_OPTIONS);
    wchar_t text[128] = L"";
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT;
    column.pszText = text;
    column.cchTextMax = 128;
    if (ListView_GetColumn(list, 0, &column)) s.columnHeading = text;
    s.columnWidth = ListView_GetColumnWidth(list, 0);
    s.headingWidth = ListView_GetStringWidth(list, s.columnHeading.c_str());
    const int checkBox = GetSystemMetrics(SM_CXSMICON);
    const int count = ListView_GetItemCount(list);
    for (int i = 0; i < count; ++i) {
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = i;
        item.pszText = text;
        item.cchTextMax = 128;
        text[0] = L'\0';
        ListView_GetItem(list, &item);
        s.rows.push_back(text);
        s.rowData.push_back(item.lParam);
        s.ticked.push_back(ListView_GetCheckState(list, i) != 0);
        s.rowWidths.push_back(ListView_GetStringWidth(list, text) + checkBox);
    }
    return s;
}

// Ticks the rows, types the texts and presses the button; gives false when
// a row to tick is not offered.
inline bool Apply(HWND dialog, const Answer& answer) {
    HWND list = GetDlgItem(dialog, IDC_OPERATION_OPTIONS);
    bool allFound = true;
    for (const std::wstring& name : answer.tick) {
        LVFINDINFOW find = {};
        find.flags = LVFI_STRING;
        find.psz = name.c_str();
        const int row = ListView_FindItem(list, -1, &find);
        if (row < 0) {
            allFound = false;
            continue;
        }
        ListView_SetCheckState(list, row, TRUE);
    }
    if (answer.item) SetDlgItemTextW(dialog, IDC_OPERATION_ITEM, answer.item);
    if (answer.comment) SetDlgItemTextW(dialog, IDC_OPERATION_COMMENT, answer.comment);
    fake::Press(dialog, answer.button);
    return allFound;
}

// Expects the operation dialog next; records what it showed into `shown`
// and answers it.
inline void ExpectOperation(fake::DialogDriver& driver, Shown& shown, Answer answer,
                            const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    driver.ExpectDialog(
        L"Dialog",
        [&shown, answer](HWND dialog) {
            shown = Read(dialog);
            EXPECT_TRUE(Apply(dialog, answer)) << "a row to tick is not offered";
        },
        file, line);
}

} // namespace optest
