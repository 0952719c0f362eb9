#pragma once
// Add File of one or several local files into a project: one server call a
// file, through a LongCommand, so the window answers between files, shows
// which file is being added and lets the user stop before the next one. A
// file the server refuses does not stop the others. The call on one file
// itself blocks (one server call on one file).
#include <windows.h>
#include <vector>
#include "operations/BatchCommand.h"
#include "toolkit/String.h"
#include "sourcesafe.h"

namespace itemcommands {

struct AddRun {
    std::vector<batch::BatchResult> results;   // one a path, in order; those not run marked stopped
    bool closing = false;                      // the user asked to close the window meanwhile
    size_t Added() const;
};

// Adds each of `paths` to `project` with the comment and the ticked flags.
// `owner` is the main window; `spec` names the project in the progress
// window's title ("Add File - $/Web").
AddRun AddFiles(HWND owner, IVSSItem& project, const tk::String& spec, const std::vector<tk::String>& paths,
                const tk::String& comment, long flags);

// What the run says at its end, once the progress window is gone: nothing
// when every file was added; for one file its refusal in the information
// box, as a single add always did; for several the report of refusals and
// of the files not run (dialog 207).
void ReportAdds(const AddRun& run, HWND owner);

} // namespace itemcommands
