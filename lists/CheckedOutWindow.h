#pragma once
// The Checked Out window (204): every check-out of a file in a project and
// the projects under it - file, checked out by, date, folder, comment and
// version - with "Only mine" to keep the user's own; Check In, Undo Check
// Out, Get Latest and Show Differences on the selected rows.
#include "lists/FileListWindow.h"

extern const FileListKind kCheckedOutList;
