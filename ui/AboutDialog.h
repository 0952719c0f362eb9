#pragma once
// The About box (dialog 100): any command 1 to 7 ends it with that id.
#include "toolkit/Window.h"

class AboutDialog : public tk::Dialog {
public:
    AboutDialog() noexcept;

    TK_BEGIN_MESSAGE_TABLE(AboutDialog)
        TK_ON_MESSAGE(WM_INITDIALOG, OnInit)
        TK_ON_COMMAND_RANGE(1, 7, OnEnd)
    TK_END_MESSAGE_TABLE()

    // Lets the system put the focus on OK; the box is not centred by code.
    LRESULT OnInit(const tk::Message& m, bool& handled);
    void OnEnd(UINT id);
};
