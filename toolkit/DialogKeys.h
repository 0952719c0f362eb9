#pragma once
// The dialog keys (Tab, Enter, Esc, mnemonics) of every modeless dialog of
// the program, from one message loop: IsDialogMessage is given the dialog
// the message's window belongs to, so a second top-level dialog (a list
// window beside the main window) gets its keys as the main window does.
#include <windows.h>

namespace tk {

// True when `msg` was a dialog key of a dialog of this thread, and handled.
bool HandleDialogKeys(MSG& msg);

} // namespace tk
