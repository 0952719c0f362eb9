#pragma once
// The program's main window (dialog 129): the project tree, the details of
// the selected item, the history and the command buttons. It owns the
// connection and the views, and routes every button and notification; the
// item commands themselves are in operations/.
#include <windows.h>
#include <commctrl.h>
#include <memory>
#include <utility>
#include "resources/ResourceIds.h"
#include "toolkit/ImageList.h"
#include "toolkit/String.h"
#include "toolkit/Window.h"
#include "lists/FileListWindow.h"
#include "operations/ViewOpener.h"
#include "operations/ViewFolder.h"
#include "ui/MainDialogIds.h"
#include "ui/ResizeLayout.h"
#include "views/DetailsPanel.h"
#include "views/HistoryList.h"
#include "views/ProjectTree.h"
#include "vss/VssConnection.h"

class MainDialog : public tk::Dialog {
public:
    MainDialog();

    // Routes in the order they are tested; everything else from a child is
    // passed back to it, the rest gets the default dialog processing.
    TK_BEGIN_MESSAGE_TABLE(MainDialog)
        TK_ON_MESSAGE(WM_COMMAND, OnWhileBusy)
        TK_ON_MESSAGE(WM_CONTEXTMENU, OnWhileBusy)
        TK_ON_MESSAGE(WM_SIZE, OnSize)
        TK_ON_MESSAGE(WM_GETMINMAXINFO, OnGetMinMaxInfo)
        TK_ON_MESSAGE(WM_INITDIALOG, OnInitDialog)
        TK_ON_MESSAGE(WM_DESTROY, OnDestroy)
        TK_ON_MESSAGE(WM_SYSCOMMAND, OnSysCommand)
        TK_ON_MESSAGE(WM_CONTEXTMENU, OnContextMenu)
        TK_ON_MESSAGE(WM_COMMAND, OnKeyCommand)
        TK_ON_COMMAND(IDC_MAIN_LOGIN, OnLogin)
        TK_ON_COMMAND(IDC_MAIN_LOADHISTORY, OnLoadHistory)
        TK_ON_COMMAND(IDCANCEL, OnCancel)
        TK_ON_COMMAND(IDM_ABOUT, OnAbout)
        TK_ON_COMMAND(IDC_MAIN_CHECKOUT, OnCheckOut)
        TK_ON_COMMAND(IDC_MAIN_UNDOCHECKOUT, OnUndoCheckOut)
        TK_ON_COMMAND(IDC_MAIN_CHECKIN, OnCheckIn)
        TK_ON_COMMAND(IDC_MAIN_LABELITEM, OnLabel)
        TK_ON_COMMAND(IDC_MAIN_ADDFILE, OnAddFile)
        TK_ON_COMMAND(IDC_MAIN_NEWPROJECT, OnNewProject)
        TK_ON_COMMAND(IDC_MAIN_GET, OnGet)
        TK_ON_COMMAND(IDC_MAIN_GETLATEST, OnGetLatest)
        TK_ON_COMMAND(IDM_MAIN_REFRESH, OnRefresh)
        TK_ON_COMMAND(IDM_MAIN_VIEW, OnView)
        TK_ON_COMMAND(IDM_MAIN_VERSIONDETAILS, OnVersionDetails)
        TK_ON_COMMAND(IDM_MAIN_PROJECTHISTORY, OnProjectHistory)
        TK_ON_COMMAND(IDM_MAIN_DIFFERENCES, OnShowDifferences)
        TK_ON_COMMAND(IDM_MAIN_DIFFPREVIOUS, OnDifferencesFromPrevious)
        TK_ON_COMMAND(IDM_MAIN_DIFFVERSION, OnDifferencesFromVersion)
        TK_ON_COMMAND(IDM_MAIN_CHECKEDOUT, OnCheckedOut)
        TK_ON_COMMAND(IDM_MAIN_FILES, OnFiles)
        TK_ON_NOTIFY(IDC_MAIN_TREE, TVN_SELCHANGEDW, OnTreeSelChanged)
        TK_ON_NOTIFY(IDC_MAIN_TREE, TVN_KEYDOWN, OnTreeKeyDown)
        TK_ON_NOTIFY(IDC_MAIN_HISTORY, LVN_ITEMCHANGED, OnHistoryItemChanged)
        TK_ON_NOTIFY(IDC_MAIN_HISTORY, LVN_KEYDOWN, OnHistoryKeyDown)
        TK_ON_NOTIFY(IDC_MAIN_HISTORY, NM_DBLCLK, OnHistoryDoubleClick)
        TK_REFLECT_NOTIFICATIONS()
    TK_END_MESSAGE_TABLE()

    // While a long command runs (its messages are pumped from inside it) no
    // other command starts; only closing the window gets through.
    LRESULT OnWhileBusy(const tk::Message& m, bool& handled);
    LRESULT OnSize(const tk::Message& m, bool& handled);
    LRESULT OnGetMinMaxInfo(const tk::Message& m, bool& handled);
    LRESULT OnInitDialog(const tk::Message& m, bool& handled);
    LRESULT OnDestroy(const tk::Message& m, bool& handled);
    // "About Korvane..." in the system menu arrives here and becomes the About command.
    LRESULT OnSysCommand(const tk::Message& m, bool& handled);
    // The context menu of the tree's selected node or of the history list,
    // at the mouse, or from the keyboard (position -1) at the node or row.
    LRESULT OnContextMenu(const tk::Message& m, bool& handled);
    // A command from a key (the accelerators) runs the button's own handler
    // only while that button is enabled; a disabled button's key does nothing.
    LRESULT OnKeyCommand(const tk::Message& m, bool& handled);

    // The program's message loop hands every message here first: the
    // window's keys (Ctrl+O, Ctrl+I, ...) become their commands. True when
    // `msg` was one and has been dispatched.
    bool TranslateKeys(MSG& msg) const;

    void OnLogin();
    void OnLoadHistory();
    // Closing: while a long command runs, asks whether to stop it first.
    void OnCancel();
    void OnAbout();
    void OnCheckOut();
    void OnUndoCheckOut();
    void OnCheckIn();
    void OnLabel();
    void OnAddFile();
    void OnNewProject();
    void OnGet();
    // The selected item's latest version into its working folder; a
    // project's with all its sub-projects.
    void OnGetLatest();
    // Reads again what is shown: the expanded projects, the selected item's
    // details and, when it was loaded, its history.
    void OnRefresh();
    // Retrieves the selected version, without the dialog, into a folder of
    // its own (viewFolder) and opens it by View's rule (OpenViewedCopy).
    void OnView();
    void OnVersionDetails();
    void OnProjectHistory();
    // The selected file's local copy against the history's selected version,
    // or its latest when no version is selected.
    void OnShowDifferences();
    // The history's selected version against the one before it, or one the
    // user names.
    void OnDifferencesFromPrevious();
    void OnDifferencesFromVersion();
    // The Checked Out and Files windows of the selected project (nothing
    // for a file); a window already open shows that project instead.
    void OnCheckedOut();
    void OnFiles();

    // Both run their work and then let the search go on to the pass back.
    LRESULT OnTreeSelChanged(NMHDR* header, bool& handled);
    LRESULT OnHistoryItemChanged(NMHDR* header, bool& handled);
    // F5 in the tree or the history list issues the refresh command.
    LRESULT OnTreeKeyDown(NMHDR* header, bool& handled);
    LRESULT OnHistoryKeyDown(NMHDR* header, bool& handled);
    // A double-click on a row is Get, when Get is enabled.
    LRESULT OnHistoryDoubleClick(NMHDR* header, bool& handled);

    const tk::String& UserName() const noexcept { return userName; }
    const SpecPath& ProjectPath() const noexcept { return projectPath; }
    VssConnection& Connection() noexcept { return connection; }
    ProjectTree& Tree() noexcept { return tree; }
    HistoryList& History() noexcept { return history; }
    HIMAGELIST Images() const noexcept { return images.Get(); }
    // The list windows once opened (their window may since have been closed).
    FileListWindow* CheckedOutList() const noexcept { return checkedOutList.get(); }
    FileListWindow* FilesList() const noexcept { return filesList.get(); }
    const ViewFolder& Views() const noexcept { return viewFolder; }
    // View hands its copies to `openers` from now on (the shell's and
    // Notepad by default); which one a copy gets is View's rule.
    void SetViewOpeners(ViewOpeners openers) { viewOpeners = std::move(openers); }

private:
    void SkipDetailFieldsInTabOrder();
    void SetIcons();
    void AddAboutToSystemMenu();
    void RefreshOnF5(WORD key);
    void OpenFileList(std::unique_ptr<FileListWindow>& window, const FileListKind& kind);

    // Declaration order is construction order; destruction runs in reverse.
    ResizeLayout layout;
    VssConnection connection;
    tk::String userName;
    SpecPath projectPath;
    HistoryList history;
    ProjectTree tree;
    HACCEL keys = nullptr;  // a resource: freed with the module
    tk::ImageList images;   // given to the tree; destroyed with the window object, when the program ends
    DetailsPanel details;
    ViewFolder viewFolder;          // its copies go with it
    ViewOpeners viewOpeners;
    // Owned windows: destroyed with this object, before the connection.
    std::unique_ptr<FileListWindow> checkedOutList;
    std::unique_ptr<FileListWindow> filesList;
};
