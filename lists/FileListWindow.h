#pragma once
// A window of file rows of one project (the Checked Out and Files windows):
// a top-level modeless dialog owned by the main window, titled after its
// kind and the project ("Files - $/Web"), resizable, with a sortable list
// (views/FileList) and the commands that work on every selected row through
// one operation dialog (operations/BatchCommand), file by file with its
// controls off and a progress window of its own. After a command it reads
// its rows again, reports refusals and files not run
// (operations/BatchReportDialog) and tells its owner that the database
// changed.
//
// What differs between the kinds - template, title, columns, how the rows
// are read - is a FileListKind (lists/CheckedOutWindow.h, lists/FilesWindow.h).
#include <functional>
#include <string>
#include <vector>
#include "lists/FileListWindowIds.h"
#include "operations/OperationDialog.h"
#include "toolkit/Com.h"
#include "toolkit/DialogResize.h"
#include "toolkit/Window.h"
#include "views/FileList.h"

struct FileListKind {
    UINT templateId;
    const wchar_t* title;                  // "Checked Out": the window is "Checked Out - $/Web"
    const FileListColumn* columns;
    size_t columnCount;
    std::vector<FileRow> (*read)(IVSSItem& project);   // may raise
};

class FileListWindow : public tk::Dialog {
public:
    // What the window tells its owner.
    struct Events {
        std::function<void()> changed;                       // a command ran: the database changed
        std::function<void(IVSSItem& file)> showDifferences; // none: the command is not offered
    };

    FileListWindow(const FileListKind& kind, Events events);

    // Shows the window for `project`, creating it owned by `owner` when it
    // is not open, reads the rows and brings it to the front. `user` is the
    // user "only mine" keeps. False when the window cannot be created.
    bool Open(HWND owner, tk::ComPtr<IVSSItem> project, std::wstring user);
    // Reads the rows again, keeping the order of sorting.
    void Reload();

    FileList& List() noexcept { return list_; }
    const std::wstring& ProjectSpec() const noexcept { return projectSpec_; }

    TK_BEGIN_MESSAGE_TABLE(FileListWindow)
        TK_ON_MESSAGE(WM_COMMAND, OnWhileBusy)
        TK_ON_MESSAGE(WM_INITDIALOG, OnInitDialog)
        TK_ON_MESSAGE(WM_SIZE, OnSize)
        TK_ON_MESSAGE(WM_GETMINMAXINFO, OnGetMinMaxInfo)
        TK_ON_COMMAND(IDCANCEL, OnClose)
        TK_ON_COMMAND(IDC_FILELIST_CHECKOUT, OnCheckOut)
        TK_ON_COMMAND(IDC_FILELIST_CHECKIN, OnCheckIn)
        TK_ON_COMMAND(IDC_FILELIST_UNDOCHECKOUT, OnUndoCheckOut)
        TK_ON_COMMAND(IDC_FILELIST_GETLATEST, OnGetLatest)
        TK_ON_COMMAND(IDC_FILELIST_LABEL, OnLabel)
        TK_ON_COMMAND(IDC_FILELIST_DIFFERENCES, OnDifferences)
        TK_ON_COMMAND(IDC_FILELIST_REFRESH, Reload)
        TK_ON_COMMAND(IDC_FILELIST_ONLYMINE, OnOnlyMine)
        TK_ON_NOTIFY(IDC_FILELIST_LIST, LVN_ITEMCHANGED, OnSelectionChanged)
        TK_ON_NOTIFY(IDC_FILELIST_LIST, LVN_ODSTATECHANGED, OnSelectionChanged)
        TK_ON_NOTIFY(IDC_FILELIST_LIST, LVN_KEYDOWN, OnListKeyDown)
        TK_REFLECT_NOTIFICATIONS()
    TK_END_MESSAGE_TABLE()

    // While a command runs (from this window or any other of the program)
    // no other starts here; only closing the window gets through.
    LRESULT OnWhileBusy(const tk::Message& m, bool& handled);
    LRESULT OnInitDialog(const tk::Message& m, bool& handled);
    LRESULT OnSize(const tk::Message& m, bool& handled);
    LRESULT OnGetMinMaxInfo(const tk::Message& m, bool& handled);
    // Closing while this window's command runs asks whether to stop it first.
    void OnClose();
    void OnCheckOut();
    void OnCheckIn();
    void OnUndoCheckOut();
    void OnGetLatest();
    void OnLabel();
    // The selected row's file, when exactly one is selected.
    void OnDifferences();
    void OnOnlyMine();
    // Both let the list have the notification too.
    LRESULT OnSelectionChanged(NMHDR* header, bool& handled);
    // F5 reads the rows again.
    LRESULT OnListKeyDown(NMHDR* header, bool& handled);

private:
    void RunOnSelected(OperationKind kind);
    void ShowRows();
    void UpdateButtons();

    const FileListKind& kind_;
    Events events_;
    tk::DialogResize resize_;
    FileList list_;
    tk::ComPtr<IVSSItem> project_;
    std::wstring projectSpec_;
    std::wstring user_;
    std::vector<FileRow> all_;   // as read; the list shows them, or only the user's
};
