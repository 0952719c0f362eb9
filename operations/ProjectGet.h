#pragma once
// Get Latest of a project: every file of the project and of its
// sub-projects, one server call a file, through a LongCommand, so the window
// answers between files and the user can stop. The project is walked here
// (operations/ProjectWalk), not by the server: no recursive Get.
//
// Each project's files go into its folder: `folder` for the project itself,
// and below it a sub-project's folder under its name, made as needed. A
// name that would lead out of its parent's folder gets no folder: its files
// are reported as not retrieved.
//
// A file that fails is reported at the end and the others are still got:
// one writable copy the user edited must not keep the rest of the project
// from arriving. The end's box says what was done and what was not.
#include <windows.h>
#include "operations/ProjectWalk.h"
#include "sourcesafe.h"
#include "toolkit/String.h"

namespace itemcommands {

// `flags` are the ticked ones; every file's Get receives them (never
// VSSFLAG_RECURSYES). `owner` is the main window. Gives true when every
// file was retrieved.
bool GetProjectLatest(HWND owner, IVSSItem& project, const tk::String& folder, long flags);

} // namespace itemcommands
