/*
 * Turns the results of a command on several files into a modal report, and stays silent when every
 * one succeeded. ShowIfRefused decides this and runs the dialog on its own copy of the results;
 * OnInit then fills the title, the summary line and the text, the last two worked out by Summary
 * and Text from that copy. A refusal has no flag of its own: both methods take a result that
 * neither succeeded nor was stopped as refused.
 */
#include "operations/BatchReportDialog.h"

#include <utility>
#include "resources/ResourceIds.h"
#include "toolkit/String.h"

namespace {

std::wstring Place(const batch::BatchResult& result) {
    return result.folder.empty() ? result.name : result.name + L" (" + result.folder + L")";
}

} // namespace

BatchReportDialog::BatchReportDialog(OperationKind kind, std::vector<batch::BatchResult> results)
    : tk::Dialog(IDD_BATCHREPORT), kind_(kind), results_(std::move(results)) {}

bool BatchReportDialog::ShowIfRefused(OperationKind kind, const std::vector<batch::BatchResult>& results, HWND owner) {
    bool refused = false;
    // A stopped result has `succeeded` false, so it brings up the report too; with no results
    // there is none.
    for (const batch::BatchResult& result : results) refused = refused || !result.succeeded;
    if (!refused) return false;
    BatchReportDialog(kind, results).RunModal(owner);
    return true;
}

std::wstring BatchReportDialog::Summary() const {
    int done = 0, notRun = 0;
    for (const batch::BatchResult& result : results_) {
        done += result.succeeded ? 1 : 0;
        notRun += result.stopped ? 1 : 0;
    }
    const int total = static_cast<int>(results_.size());
    // What is left over, which is right only while no result is both succeeded and stopped: 5
    // results with 2 done and 2 not run leave 1 refused.
    const int refused = total - done - notRun;
    if (!notRun)
        return tk::String::Format(L"%s: %d of %d files done, %d refused.", batch::CommandName(kind_), done, total,
                                  refused)
            .c_str();
    const tk::String refusals = refused ? tk::String::Format(L", %d refused", refused) : tk::String();
    return tk::String::Format(L"%s stopped: %d of %d files done%s, %d not run.", batch::CommandName(kind_), done,
                              total, refusals.c_str(), notRun)
        .c_str();
}

std::wstring BatchReportDialog::Text() const {
    std::wstring refused, notRun, succeeded;
    for (const batch::BatchResult& result : results_) {
        if (result.succeeded) succeeded += L"    " + Place(result) + L"\r\n";
        else if (result.stopped) notRun += L"    " + Place(result) + L"\r\n";
        // A problem of a project's walk names no file: its reason says what.
        else if (result.name.empty()) refused += L"    " + result.reason + L"\r\n";
        else refused += L"    " + Place(result) + L": " + result.reason + L"\r\n";
    }
    std::wstring text;
    // An empty group loses its heading too, and the blank line goes only between sections, so the
    // text never starts with one.
    const auto section = [&text](const wchar_t* heading, const std::wstring& lines) {
        if (lines.empty()) return;
        text += (text.empty() ? L"" : L"\r\n") + std::wstring(heading) + L"\r\n" + lines;
    };
    section(L"Refused:", refused);
    section(L"Not run (stopped before them):", notRun);
    section(L"Done:", succeeded);
    return text;
}

LRESULT BatchReportDialog::OnInit(const tk::Message&, bool&) {
    SetWindowTextW(hwnd_, (std::wstring(batch::CommandName(kind_)) + L" - Report").c_str());
    SetDlgItemTextW(hwnd_, IDC_BATCHREPORT_SUMMARY, Summary().c_str());
    SetDlgItemTextW(hwnd_, IDC_BATCHREPORT_TEXT, Text().c_str());
    // The focus on Close, so that the field does not start with its text selected.
    SetFocus(GetDlgItem(hwnd_, IDCANCEL));
    // FALSE keeps the focus set above; TRUE would let the system choose the control.
    return FALSE;
}

void BatchReportDialog::OnClose() { End(IDCANCEL); }
