#pragma once
// The files of a project and of its sub-projects, listed in Korvane for a
// command that then makes one server call a file (Get Latest; Check Out,
// Check In and Undo of a project). The walk runs on a stack of its own
// and keeps a set of the projects it met, so a database that lists a
// project inside itself, or one deeper than any stack, ends the walk
// instead of the program; the owner's messages are pumped as it goes.
//
// Given a folder for the project, each sub-project's folder is its name
// right below its parent's. A name that would lead out of its parent's
// folder (a separator, "..", a drive, a stream, a device) gets no folder:
// its files come with an empty folder, a sub-project is not walked, and
// either is a problem for the report.
#include <windows.h>
#include <functional>
#include <vector>
#include "sourcesafe.h"
#include "toolkit/Com.h"
#include "toolkit/String.h"

class LongCommand;

namespace itemcommands {

struct ProjectFile {
    tk::ComPtr<IVSSItem> item;
    tk::String spec;
    tk::String name;
    tk::String folder;   // empty: no folder (none given, or the name leads out)
};

// Keeps a file of the walk, or leaves it out (a server call on it may be made).
using KeepFile = std::function<bool(IVSSItem& file)>;

// Lists the files of `top`, and with `intoSubprojects` every file below it
// depth first in the server's order, into `files`; with an empty `folder` no
// folders are made out and every file's folder stays empty. The walk's own
// failures (a project that cannot be listed, a type that cannot be read, a
// sub-project without a folder) are added to `problems`, each naming what
// failed. `keep`, when given, chooses the files. Gives false when the user
// stopped it.
bool ListProjectFiles(LongCommand& command, IVSSItem& top, const tk::String& folder, bool intoSubprojects,
                      const KeepFile& keep, std::vector<ProjectFile>& files, std::vector<tk::String>& problems);

// `parent`\`name` when that stays directly inside `parent` (both as the
// system resolves them); false otherwise.
bool ChildFolder(const tk::String& parent, const tk::String& name, tk::String& child);

// The item's spec, or empty; an error object is dropped.
tk::String SpecOf(IVSSItem& item);

} // namespace itemcommands
