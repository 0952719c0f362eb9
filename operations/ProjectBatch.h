#pragma once
// Check Out, Undo Check Out and Check In of a project, file by file: its
// own files, and with VSSFLAG_RECURSYES ticked those of its sub-projects.
// The project is walked in Korvane (operations/ProjectWalk) and each file
// gets its own call with the ticked flags less VSSFLAG_RECURSYES, through
// the runner of a command on several files (operations/BatchCommand), so
// the window answers between files and the user can stop. Each file goes to
// its place below the project's working folder, as the server's own walk
// put it.
//
// This gives up the server's all or nothing for the project: a file the
// server refuses (checked out by someone else) does not stop the others,
// and the report names it. A writable copy that differs asks the user, as
// a single file's check out does (see RunEach).
//
// Check Out leaves out the files the user has checked out already; Check
// In and Undo take only those, as the server's walk did.
#include <windows.h>
#include "operations/BatchCommand.h"
#include "sourcesafe.h"

namespace batch {

// `kind` is CheckOut, UndoCheckOut or CheckIn; `owner` is the window the
// command runs from. Walk problems (a project that cannot be listed, a name
// with no folder) are results of their own, refused, with no file name.
void RunOnProject(HWND owner, OperationKind kind, IVSSItem& project, const BatchValues& values, BatchRun& run);

} // namespace batch
