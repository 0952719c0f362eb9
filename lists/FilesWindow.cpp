/*
 * Supplies the constant data for a window of one project's files, with ReadProjectFileRows as the
 * source of its rows.
 */
#include "lists/FilesWindow.h"

#include "resources/ResourceIds.h"

namespace {

const FileListColumn kColumns[] = {
    {FileColumn::Name, L"Name", 150},   {FileColumn::Version, L"Version", 50},
    {FileColumn::Status, L"Status", 110}, {FileColumn::CheckedOutBy, L"Checked Out By", 120},
    {FileColumn::Date, L"Date", 135},
};

} // namespace

// A namespace-level const is local to its source file by default; the extern in the header makes
// this one visible elsewhere.
const FileListKind kFilesList = {IDD_FILES, L"Files", kColumns, sizeof(kColumns) / sizeof(kColumns[0]),
                                 ReadProjectFileRows};
