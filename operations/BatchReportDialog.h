#pragma once
// The report of a command on several files (207), shown when the server
// refused any of them or the user stopped the command: a summary line, then
// the refused files, each with the server's description of why, the files
// not run because the command was stopped, and the files that succeeded,
// in a read-only field that can be scrolled, selected and copied. When
// every file succeeded there is no report: the list shows the new state at
// once, as after a command on one file.
#include <string>
#include <vector>
#include "operations/BatchCommand.h"
#include "operations/BatchReportDialogIds.h"
#include "toolkit/Window.h"

class BatchReportDialog : public tk::Dialog {
public:
    BatchReportDialog(OperationKind kind, std::vector<batch::BatchResult> results);

    // Runs the report modally when any result is a refusal or was not run;
    // gives whether it ran.
    static bool ShowIfRefused(OperationKind kind, const std::vector<batch::BatchResult>& results, HWND owner);

    // "Check In: 2 of 3 files done, 1 refused."; once stopped, "Add File
    // stopped: 1 of 3 files done, 2 not run."
    std::wstring Summary() const;
    // The refused files with their reasons, those not run, then the others;
    // CRLF line ends.
    std::wstring Text() const;

    TK_BEGIN_MESSAGE_TABLE(BatchReportDialog)
        TK_ON_MESSAGE(WM_INITDIALOG, OnInit)
        TK_ON_COMMAND(IDOK, OnClose)
        TK_ON_COMMAND(IDCANCEL, OnClose)
    TK_END_MESSAGE_TABLE()

    LRESULT OnInit(const tk::Message& m, bool& handled);
    void OnClose();

private:
    OperationKind kind_;
    std::vector<batch::BatchResult> results_;
};
