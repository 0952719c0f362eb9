#pragma once
// The main window's context menus (menu resource IDR_MAIN_CONTEXT): one for
// the tree's selected node, one for the history list. Their entries carry the
// commands of the window's buttons, and each such entry is enabled exactly
// when its button is, read from the button itself; so the menus can never
// offer what the buttons refuse. The chosen entry's command is posted to the
// window as any menu's is and takes the button's own route.
#include <windows.h>

// The popup's position in the menu resource.
enum class ContextMenuKind { Tree = 0, History = 1 };

// Shows the menu with its top-left corner at `screen` and returns once it is
// closed. Entries without a button: Refresh is always enabled, Version
// Details when `rowSelected`, View and the two compares of versions when also
// `rowIsItemsOwn` (not a file's record in a project's history), Project
// History, Checked Out and Files when a project is selected.
void ShowContextMenu(HWND window, ContextMenuKind kind, POINT screen, bool rowSelected, bool rowIsItemsOwn = true);
