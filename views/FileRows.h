#pragma once
// The rows of the file lists, read from the server once and kept with each
// file's item for the commands: the files of one project (the Files window),
// or every check-out of a file in a project and the projects under it (the
// Checked Out window).
//
// The walk under a project keeps the specs of the projects it has listed and
// lists each once, so a database whose listing leads back to a project it
// has already visited still ends; it needs no recursion depth. A text the
// server does not deliver shows as "???".
#include <windows.h>
#include <wtypes.h>
#include <string>
#include <vector>
#include "toolkit/Com.h"
#include "sourcesafe.h"

// The columns the lists can show; a list picks its own in its own order.
enum class FileColumn { Name, CheckedOutBy, Date, Folder, Comment, Version, Status };

struct FileRow {
    tk::ComPtr<IVSSItem> item;
    std::wstring name;           // "a.txt"
    std::wstring folder;         // the file's project, "$/Web"
    std::wstring checkedOutBy;   // the check-out's user; in a project's files every user, ", " between
    DATE date = 0;               // the check-out's date; for a file not checked out its latest version's
    std::wstring dateText;
    std::wstring comment;        // the check-out's comment on one line
    long version = 0;            // the check-out's version; in a project's files the file's own
    std::wstring versionText;
    long state = VSSFILE_NOTCHECKEDOUT;
    std::wstring status;         // "Checked out", "Checked out to me" or ""
    bool selected = false;       // the list's own mark, kept across a sort
};

// Every check-out of every file in `project` and the projects under it, one
// row each. Projects whose listing fails are left out; so are their files.
std::vector<FileRow> ReadCheckedOutRows(IVSSItem& project);

// The files of `project` itself, one row each, in the server's order.
// Raises when the project's listing fails.
std::vector<FileRow> ReadProjectFileRows(IVSSItem& project);

// The text a row shows in a column.
const std::wstring& CellText(const FileRow& row, FileColumn column);

// Orders rows by a column: texts ignoring letter case, dates and versions by
// value; rows that compare equal keep their order.
void SortRows(std::vector<FileRow>& rows, FileColumn column, bool ascending);

// Whether `user` is the row's user (letter case ignored).
bool CheckedOutBy(const FileRow& row, const std::wstring& user);
