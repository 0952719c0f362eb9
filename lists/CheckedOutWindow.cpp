/*
 * Describes one kind of file list window as constant data: template, title, columns and the
 * function that reads its rows.
 */
#include "lists/CheckedOutWindow.h"

#include "resources/ResourceIds.h"

namespace {

const FileListColumn kColumns[] = {
    {FileColumn::Name, L"File", 100},      {FileColumn::CheckedOutBy, L"Checked Out By", 100},
    {FileColumn::Date, L"Date", 135},      {FileColumn::Folder, L"Folder", 125},
    {FileColumn::Comment, L"Comment", 160}, {FileColumn::Version, L"Version", 50},
};

} // namespace

// The count is worked out from kColumns, so an added column is included.
const FileListKind kCheckedOutList = {IDD_CHECKEDOUT, L"Checked Out", kColumns,
                                      sizeof(kColumns) / sizeof(kColumns[0]), ReadCheckedOutRows};
