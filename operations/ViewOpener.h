#pragma once
// How View hands over a retrieved copy: as text when its name says it could
// run code or open something else (TextOnlyTypes), or when no program is
// associated with its type; else with the shell's "open".
#include <windows.h>
#include "operations/ShellOpen.h"
#include "toolkit/String.h"

struct ViewOpeners {
    FileOpener withAssociation{OpenWithShell};
    FileOpener asText{OpenAsText};
};

// Opens the copy at `path`, judged by its file name (the part after the
// last "\" or "/"). Gives S_OK or the failure of the opener that was used last.
HRESULT OpenViewedCopy(HWND owner, const tk::String& path, const ViewOpeners& openers);
