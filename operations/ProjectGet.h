#pragma once
// Get Latest of a project: every file of the project and of its
// sub-projects, one server call a file, through a LongCommand, so the window
// answers between files and the user can stop. The project is walked here,
// not by the server (no recursive Get): with an explicit stack and a set of
// the projects met, so a database that lists a project inside itself, or
// one deeper than any stack, ends the walk instead of the program.
//
// Each project's files go into its folder: `folder` for the project itself,
// and below it a sub-project's folder under its name, made as needed. A
// name that would lead out of its parent's folder (a separator, "..", a
// drive, a stream, a device) gets no folder: its files are reported as not
// retrieved.
//
// A file that fails is reported at the end and the others are still got:
// one writable copy the user edited must not keep the rest of the project
// from arriving. The end's box says what was done and what was not.
#include <windows.h>
#include "sourcesafe.h"
#include "toolkit/String.h"

namespace itemcommands {

// `flags` are the ticked ones; every file's Get receives them (never
// VSSFLAG_RECURSYES). `owner` is the main window. Gives true when every
// file was retrieved.
bool GetProjectLatest(HWND owner, IVSSItem& project, const tk::String& folder, long flags);

// `parent`\`name` when that stays directly inside `parent` (both as the
// system resolves them); false otherwise.
bool ChildFolder(const tk::String& parent, const tk::String& name, tk::String& child);

} // namespace itemcommands
