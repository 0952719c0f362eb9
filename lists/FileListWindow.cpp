/*
 * Shows the file rows of a project in a resizable window and runs commands on the selected ones.
 * Open stores the project and user, then Reload reads the rows into all_. ShowRows copies from
 * all_ to the list those the check box lets through, so ticking it needs no new read. The batch
 * commands meet in RunOnSelected, which ends in another Reload, and UpdateButtons follows each
 * change of rows or selection.
 */
#include "lists/FileListWindow.h"

#include <commctrl.h>
#include <set>
#include <utility>
#include "operations/BatchCommand.h"
#include "operations/BatchReportDialog.h"
#include "operations/LongCommand.h"
#include "toolkit/Error.h"
#include "toolkit/Escapes.h"
#include "toolkit/WaitCursor.h"
#include "vss/VssError.h"

namespace {

using tk::ResizeEntry;

// The list takes the extra room; the buttons keep to the right edge, the
// check box to the bottom.
const ResizeEntry kRules[] = {
    {IDC_FILELIST_LIST, tk::ResizeSizeX | tk::ResizeSizeY},
    {IDC_FILELIST_CHECKOUT, tk::ResizeMoveX},
    {IDC_FILELIST_CHECKIN, tk::ResizeMoveX},
    {IDC_FILELIST_UNDOCHECKOUT, tk::ResizeMoveX},
    {IDC_FILELIST_GETLATEST, tk::ResizeMoveX},
    {IDC_FILELIST_LABEL, tk::ResizeMoveX},
    {IDC_FILELIST_DIFFERENCES, tk::ResizeMoveX},
    {IDC_FILELIST_REFRESH, tk::ResizeMoveX},
    {IDCANCEL, tk::ResizeMoveX | tk::ResizeMoveY},
    {IDC_FILELIST_ONLYMINE, tk::ResizeMoveY},
    {tk::kResizeMarker, 0},
};

const wchar_t kUnlisted[] = L"The files could not be listed.";

} // namespace

// Only a reference to the kind is kept, so it must outlive the window, as a namespace-level
// constant does.
FileListWindow::FileListWindow(const FileListKind& kind, Events events)
    : tk::Dialog(kind.templateId), kind_(kind), events_(std::move(events)) {}

bool FileListWindow::Open(HWND owner, tk::ComPtr<IVSSItem> project, std::wstring user) {
    // An open window is used again for the new project. When creation fails, the stored project
    // and user stay as they were.
    if (!hwnd_ && !Create(owner)) return false;
    project_ = std::move(project);
    user_ = std::move(user);
    // Cleared first, so a failed get_Spec leaves the title without a project instead of with the
    // previous one.
    projectSpec_.clear();
    tk::BStr spec;
    if (project_ && SUCCEEDED(project_->get_Spec(spec.Put()))) projectSpec_ = spec.ToString().c_str();
    ClearVssError();
    SetWindowTextW(hwnd_, (std::wstring(kind_.title) + L" - " + projectSpec_).c_str());
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    Reload();
    SetForegroundWindow(hwnd_);
    return true;
}

void FileListWindow::Reload() {
    // Emptied before the read, so without a project or after an error the list ends up empty and
    // not with the former rows.
    all_.clear();
    if (project_) {
        tk::WaitCursor wait;
        try {
            all_ = kind_.read(*project_.Get());
        } catch (const tk::ComError& error) {
            all_.clear();
            // The general text appears only when ShowVssError returns false.
            if (!ShowVssError(error)) ShowInformation(kUnlisted);
        }
    }
    ShowRows();
}

LRESULT FileListWindow::OnInitDialog(const tk::Message&, bool&) {
    resize_.Init(hwnd_, kRules);
    list_.Attach(Item(IDC_FILELIST_LIST), kind_.columns, kind_.columnCount);
    UpdateButtons();
    return TRUE;
}

LRESULT FileListWindow::OnSize(const tk::Message& m, bool&) {
    resize_.OnSize(static_cast<UINT>(m.wParam), LOWORD(m.lParam), HIWORD(m.lParam));
    return 0;
}

LRESULT FileListWindow::OnGetMinMaxInfo(const tk::Message& m, bool&) {
    resize_.OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(m.lParam));
    return 0;
}

// Leaving handled true swallows the command; false lets it go on to the command entries further
// down the message table.
LRESULT FileListWindow::OnWhileBusy(const tk::Message& m, bool& handled) {
    const bool closing = m.id == WM_COMMAND && LOWORD(m.wParam) == IDCANCEL;
    handled = !closing && LongCommand::RunningOn(hwnd_) != nullptr;
    return 0;
}

void FileListWindow::OnClose() {
    LongCommand* running = LongCommand::RunningOn(hwnd_);
    // A command started from another window does not hold this one back: it goes straight to End.
    if (running && running->Owner() == hwnd_) {
        // Asked from inside the command's pump: Yes stops it at the next
        // file, and it closes this window once it has ended.
        const tk::String question = running->Command() + L" is still running. Stop it and close this window?";
        if (MessageBoxW(hwnd_, question.c_str(), L"Korvane", MB_YESNO | MB_ICONQUESTION) == IDYES)
            running->Stop(hwnd_);
        return;
    }
    End(IDCANCEL);
}

void FileListWindow::OnCheckOut() { RunOnSelected(OperationKind::CheckOut); }
void FileListWindow::OnCheckIn() { RunOnSelected(OperationKind::CheckIn); }
void FileListWindow::OnUndoCheckOut() { RunOnSelected(OperationKind::UndoCheckOut); }
void FileListWindow::OnGetLatest() { RunOnSelected(OperationKind::Get); }
void FileListWindow::OnLabel() { RunOnSelected(OperationKind::Label); }

void FileListWindow::OnDifferences() {
    const std::vector<const FileRow*> selected = list_.SelectedRows();
    if (selected.size() != 1 || !selected.front()->item || !events_.showDifferences) return;
    tk::RunGuarded([&] { events_.showDifferences(*selected.front()->item.Get()); });
}

void FileListWindow::OnOnlyMine() { ShowRows(); }

// Serves LVN_ODSTATECHANGED as well, which an owner-data list sends when a whole range of items
// changes state at once.
LRESULT FileListWindow::OnSelectionChanged(NMHDR*, bool& handled) {
    UpdateButtons();
    handled = false;
    return 0;
}

LRESULT FileListWindow::OnListKeyDown(NMHDR* header, bool& handled) {
    // Posted and not called, so the list finishes with the key first. As a WM_COMMAND it also
    // passes OnWhileBusy, which drops it while a command runs.
    if (reinterpret_cast<const NMLVKEYDOWN*>(header)->wVKey == VK_F5)
        PostMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(IDC_FILELIST_REFRESH, BN_CLICKED),
                     reinterpret_cast<LPARAM>(Item(IDC_FILELIST_REFRESH)));
    handled = false;
    return 0;
}

void FileListWindow::RunOnSelected(OperationKind kind) {
    tk::RunGuarded([&] {
        // A file checked out by several users has a row for each: it is run once.
        std::vector<batch::BatchItem> items;
        std::set<std::wstring> seen;
        for (const FileRow* row : list_.SelectedRows()) {
            // The item is tested before the name is recorded, so a row without one does not shut
            // out a later row of the same file.
            if (!row->item || !seen.insert(row->folder + L"/" + row->name).second) continue;
            items.push_back({row->item, row->name, row->folder, std::wstring()});
        }
        batch::BatchRun run;
        // With run.closing set, nothing below may touch the list or open a report, since the
        // window is on its way out.
        if (!batch::RunBatch(hwnd_, kind, items, run) || run.closing) return;
        Reload();
        if (events_.changed) events_.changed();
        BatchReportDialog::ShowIfRefused(kind, run.results, hwnd_);
    });
}

void FileListWindow::ShowRows() {
    // Null when the template has no such check box; every row is then shown.
    HWND onlyMine = Item(IDC_FILELIST_ONLYMINE);
    const bool mineOnly = onlyMine && IsDlgButtonChecked(hwnd_, IDC_FILELIST_ONLYMINE) == BST_CHECKED;
    std::vector<FileRow> shown;
    shown.reserve(all_.size());
    for (const FileRow& row : all_)
        if (!mineOnly || CheckedOutBy(row, user_)) shown.push_back(row);
    list_.SetRows(std::move(shown));
    // New rows can change what is selected, so the buttons are set only after SetRows.
    UpdateButtons();
}

void FileListWindow::UpdateButtons() {
    const size_t selected = list_.SelectedCount();
    for (int id : {IDC_FILELIST_CHECKOUT, IDC_FILELIST_CHECKIN, IDC_FILELIST_UNDOCHECKOUT, IDC_FILELIST_GETLATEST,
                   IDC_FILELIST_LABEL})
        EnableItem(id, selected > 0);
    // With three rows selected the batch commands are on and this one is off; without a
    // showDifferences handler it stays off.
    EnableItem(IDC_FILELIST_DIFFERENCES, selected == 1 && static_cast<bool>(events_.showDifferences));
}
