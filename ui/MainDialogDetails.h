#pragma once
// The main window's side of the details panel: the fields of dialog 129 the
// panel writes, and the buttons that follow what a pass found.
#include <windows.h>
#include "views/DetailsPanel.h"

DetailsFields MainDialogDetailsFields(HWND dialog);

// Check Out, Undo Check Out, Check In, Add File and New Project by the item's
// state; they keep theirs when there was no item. Get is disabled after every
// pass: the panel has just emptied the history it would get from.
void FitItemButtons(HWND dialog, const ShownItem& shown);
