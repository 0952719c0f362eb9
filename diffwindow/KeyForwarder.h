#pragma once
// A view on one of the Differences window's buttons that hands the window's
// own keys (F7, Tab, Esc) to the window. The window is not a dialog, and the
// main window's modal loop runs no dialog navigation for it, so without this
// those keys would stop at whichever button has the focus.
#include "toolkit/Window.h"

namespace diffwindow {

class KeyForwarder : public tk::ControlView {
public:
    TK_BEGIN_MESSAGE_TABLE(KeyForwarder)
        TK_ON_MESSAGE(WM_KEYDOWN, OnKeyDown)
    TK_END_MESSAGE_TABLE()

    LRESULT OnKeyDown(const tk::Message& m, bool& handled) {
        if (m.wParam != VK_F7 && m.wParam != VK_TAB && m.wParam != VK_ESCAPE) {
            handled = false;
            return 0;
        }
        SendMessageW(GetParent(m.window), WM_KEYDOWN, m.wParam, m.lParam);
        return 0;
    }
};

} // namespace diffwindow
