#pragma once
// The main window's resizable layout: the button column follows the right
// edge, the tree, the "History" group and the history list grow downwards,
// and the band from the tree to the "History" group stretches in proportion.
#include <windows.h>
#include "toolkit/DialogResize.h"

class ResizeLayout {
public:
    void Init(HWND dialog);
    void OnSize(UINT kind, int clientWidth, int clientHeight);
    void OnGetMinMaxInfo(MINMAXINFO* info) const;

private:
    tk::DialogResize resize_;
};
