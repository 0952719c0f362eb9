#pragma once
// Shift+F10, the keyboard's second way to ask for a context menu besides the
// menu key. Some versions of the system turn it into WM_CONTEXTMENU and some
// do not; a view that hands its system keys to TakeContextMenuKey gets it
// the same way everywhere.
#include "toolkit/Window.h"

namespace tk {

// For the WM_SYSKEYDOWN of F10 with Shift held: sends WM_CONTEXTMENU with the
// position -1, as the menu key does, to the window `m` is for, and gives true;
// the key then goes no further, so the system cannot send a second one. Gives
// true for the WM_SYSKEYUP of that key too, and false for everything else.
bool TakeContextMenuKey(const Message& m);

} // namespace tk
