#pragma once
// Type-to-find in the project tree: letters typed within a second of each
// other make a prefix, and the first node whose text begins with it (case
// ignored) is chosen, searching every node the control lists, also those
// under collapsed projects, from the top in tree order. The same letter
// typed again goes on to the next node that begins with it, wrapping round.
// The control's own search looks only at the nodes shown, from the one
// after the selection on.
#include <windows.h>
#include <commctrl.h>
#include <functional>
#include <string>
#include "toolkit/String.h"

class TypeToFind {
public:
    static constexpr DWORD kPauseMs = 1000;   // a longer pause starts a new prefix

    // The node to select after `typed` arrived at `now` (ms), or null when
    // none matches. `textOf` gives a node's text.
    HTREEITEM Next(HWND tree, wchar_t typed, DWORD now, const std::function<tk::String(HTREEITEM)>& textOf);

private:
    std::wstring prefix_;
    DWORD last_ = 0;
};
