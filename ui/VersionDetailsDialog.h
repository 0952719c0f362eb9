#pragma once
// The version details dialog (203): one version of the history, every field
// in a read-only edit, so that each can be selected and copied; the comment
// whole, on as many lines as it has.
#include <string>
#include "toolkit/Window.h"
#include "views/HistoryList.h"
#include "ui/VersionDetailsDialogIds.h"

class VersionDetailsDialog : public tk::Dialog {
public:
    // `itemSpec` names the item in the title ("Version Details - $/Web/a.txt").
    VersionDetailsDialog(VersionDetails details, std::wstring itemSpec);

    TK_BEGIN_MESSAGE_TABLE(VersionDetailsDialog)
        TK_ON_MESSAGE(WM_INITDIALOG, OnInit)
        TK_ON_COMMAND(IDOK, OnClose)
        TK_ON_COMMAND(IDCANCEL, OnClose)
    TK_END_MESSAGE_TABLE()

    LRESULT OnInit(const tk::Message& m, bool& handled);
    void OnClose();

private:
    VersionDetails details_;
    std::wstring itemSpec_;
};
