#include "ui/MainDialog.h"

#include <windowsx.h>
#include <cstring>
#include "settings/DiffCommand.h"
#include "settings/SettingsStore.h"
#include "lists/CheckedOutWindow.h"
#include "lists/FilesWindow.h"
#include "operations/CheckoutCommand.h"
#include "operations/CreateCommand.h"
#include "operations/DifferencesCommand.h"
#include "operations/GetCommand.h"
#include "operations/LabelCommand.h"
#include "operations/LongCommand.h"
#include "operations/ViewCommand.h"
#include "operations/ViewReading.h"
#include "toolkit/Centre.h"
#include "toolkit/DataExchange.h"
#include "toolkit/Error.h"
#include "toolkit/Escapes.h"
#include "toolkit/Module.h"
#include "toolkit/VisibleText.h"
#include "toolkit/WaitCursor.h"
#include "ui/AboutDialog.h"
#include "ui/ContextMenu.h"
#include "ui/MainDialogDetails.h"
#include "ui/VersionDetailsDialog.h"
#include "vss/LoginDialog.h"
#include "vss/VssError.h"

namespace {

constexpr wchar_t kLastProject[] = L"LastProject";
constexpr size_t kSettingCapacity = 260;
constexpr COLORREF kMagenta = RGB(255, 0, 255);

// Where a menu asked for from the keyboard opens: below the node's text, in
// screen coordinates. False when the node shows nowhere.
bool BelowNode(HWND tree, HTREEITEM node, POINT& at) {
    TreeView_EnsureVisible(tree, node);
    RECT r = {0, 0, 0, 0};
    std::memcpy(&r, &node, sizeof(node));   // TVM_GETITEMRECT takes the node in the rectangle
    if (!SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r))) return false;
    at = {r.left, r.bottom};
    return ClientToScreen(tree, &at) != FALSE;
}

// The same for the history list: below the row's first cell, or the list's
// corner without a row.
void BelowRow(HWND list, int row, POINT& at) {
    at = {0, 0};
    RECT r = {0, 0, 0, 0};
    r.left = LVIR_LABEL;
    if (row >= 0) {
        ListView_EnsureVisible(list, row, FALSE);
        if (SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r)))
            at = {r.left, r.bottom};
    }
    ClientToScreen(list, &at);
}

} // namespace

MainDialog::MainDialog() : tk::Dialog(IDD_MAIN), details(tree, history) {}

LRESULT MainDialog::OnWhileBusy(const tk::Message& m, bool& handled) {
    const bool closing = m.id == WM_COMMAND && LOWORD(m.wParam) == IDCANCEL;
    handled = !closing && LongCommand::RunningOn(hwnd_) != nullptr;
    return 0;
}

LRESULT MainDialog::OnSize(const tk::Message& m, bool&) {
    layout.OnSize(static_cast<UINT>(m.wParam), LOWORD(m.lParam), HIWORD(m.lParam));
    return 0;
}

LRESULT MainDialog::OnGetMinMaxInfo(const tk::Message& m, bool&) {
    layout.OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(m.lParam));
    return 0;
}

LRESULT MainDialog::OnInitDialog(const tk::Message&, bool&) {
    layout.Init(hwnd_);
    tk::CentreOnOwner(hwnd_);
    SkipDetailFieldsInTabOrder();
    SetIcons();
    AddAboutToSystemMenu();

    wchar_t lastProject[kSettingCapacity];
    const bool found = SettingsStore::Read(kLastProject, L"", lastProject, kSettingCapacity);

    keys = LoadAcceleratorsW(tk::Module::Instance(), MAKEINTRESOURCEW(IDR_MAIN_KEYS));
    images.Reset(ImageList_LoadImageW(tk::Module::Instance(), MAKEINTRESOURCEW(IDB_TREE), 16, 0, kMagenta,
                                      IMAGE_BITMAP, LR_DEFAULTCOLOR));

    // A step that raises does not cut the set-up short (RunGuarded records it).
    // The server's own default database and user; failures are reported by the connection.
    tk::RunGuarded([&] {
        if (connection.Open(nullptr, nullptr, nullptr)) userName = connection.UserName();
    });
    // Runs also when the open failed; an empty stored text is a path of its own.
    tk::RunGuarded([&] {
        if (connection.SelectProject(found ? lastProject : nullptr)) projectPath = connection.ProjectPath();
    });

    tk::SetItemText(hwnd_, IDC_MAIN_USERNAME, userName);
    history.Attach(Item(IDC_MAIN_HISTORY));
    tree.Attach(Item(IDC_MAIN_TREE));
    details.Bind(MainDialogDetailsFields(hwnd_), [this](const ShownItem& shown) { FitItemButtons(hwnd_, shown); });

    if (images) TreeView_SetImageList(Item(IDC_MAIN_TREE), images.Get(), TVSIL_NORMAL);

    // Selecting the target node fills the details at once.
    tk::RunGuarded([&] { tree.Rebuild(projectPath, connection.Database()); });
    tk::SetItemText(hwnd_, IDC_MAIN_SSPATH, tk::VisibleText(projectPath));

    tk::RunGuarded([&] { history.CreateColumns(); });
    // Copies an earlier run could not remove (a viewer held them open).
    viewFolder.RemoveStale();
    return TRUE;   // the system puts the focus on the first tab stop, the tree
}

LRESULT MainDialog::OnDestroy(const tk::Message&, bool&) {
    return 0;   // nothing is saved
}

LRESULT MainDialog::OnSysCommand(const tk::Message& m, bool& handled) {
    if ((m.wParam & 0xFFF0) != IDM_ABOUT) {
        handled = false;
        return 0;
    }
    SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(IDM_ABOUT, 0), 0);
    return 0;
}

LRESULT MainDialog::OnContextMenu(const tk::Message& m, bool& handled) {
    HWND source = reinterpret_cast<HWND>(m.wParam);
    POINT at = {GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    const bool fromKeyboard = at.x == -1 && at.y == -1;
    if (source && source == Item(IDC_MAIN_TREE)) {
        // The tree has already selected a right-clicked node.
        const HTREEITEM node = TreeView_GetSelection(source);
        if (!node) return 0;
        if (fromKeyboard && !BelowNode(source, node, at)) return 0;
        ShowContextMenu(hwnd_, ContextMenuKind::Tree, at, false);
        return 0;
    }
    if (source && source == Item(IDC_MAIN_HISTORY)) {
        // The list selects a right-clicked row itself.
        const int row = ListView_GetNextItem(source, -1, LVNI_SELECTED);
        if (fromKeyboard) BelowRow(source, row, at);
        ShowContextMenu(hwnd_, ContextMenuKind::History, at, row >= 0, !history.HoldsFileRecords());
        return 0;
    }
    handled = false;
    return 0;
}

LRESULT MainDialog::OnKeyCommand(const tk::Message& m, bool& handled) {
    handled = false;
    if (HIWORD(m.wParam) != 1 || m.lParam != 0) return 0;   // not from an accelerator
    if (LOWORD(m.wParam) == IDM_MAIN_DIFFERENCES) {
        // No button: enabled as its menu entries are, by a selected version
        // or an item the tree can compare.
        const bool rowSelected = ListView_GetNextItem(Item(IDC_MAIN_HISTORY), -1, LVNI_SELECTED) >= 0;
        HWND getLatest = Item(IDC_MAIN_GETLATEST);
        handled = !rowSelected && !(getLatest && IsWindowEnabled(getLatest));
        return 0;
    }
    HWND button = GetDlgItem(hwnd_, LOWORD(m.wParam));
    if (button && !IsWindowEnabled(button)) handled = true;
    return 0;
}

bool MainDialog::TranslateKeys(MSG& msg) const {
    if (!keys || !hwnd_ || !msg.hwnd) return false;
    // Only keys typed in this window: a window of its own (a dialog, a box) keeps its keys.
    if (msg.hwnd != hwnd_ && !IsChild(hwnd_, msg.hwnd)) return false;
    return TranslateAcceleratorW(hwnd_, keys, &msg) != 0;
}

void MainDialog::OnLogin() {
    LoginDialog dialog(connection);
    if (dialog.RunModal(GetActiveWindow()) != IDOK) return;
    // Declared after the dialog: the cursor comes back before the dialog's
    // own connection is released.
    tk::WaitCursor wait;
    if (connection.Open(dialog.userName, dialog.password, dialog.databasePath)) {
        userName = dialog.userName;
        if (connection.SelectProject(nullptr)) {
            projectPath = connection.ProjectPath();
            SettingsStore::Write(kLastProject, projectPath);
        }
        tk::SetItemText(hwnd_, IDC_MAIN_USERNAME, userName);
    }
    tree.Rebuild(projectPath, connection.Database());
}

void MainDialog::OnLoadHistory() {
    tk::RunGuarded([&] {
        tk::WaitCursor wait;
        itemcommands::LoadHistory(hwnd_, tree, history, itemcommands::HistoryScope::Item);
    });
}

void MainDialog::OnProjectHistory() {
    tk::RunGuarded([&] {
        tk::WaitCursor wait;
        itemcommands::LoadHistory(hwnd_, tree, history, itemcommands::HistoryScope::ProjectWithFiles);
    });
}

void MainDialog::OnCheckedOut() {
    tk::RunGuarded([&] { OpenFileList(checkedOutList, kCheckedOutList); });
}

void MainDialog::OnFiles() {
    tk::RunGuarded([&] { OpenFileList(filesList, kFilesList); });
}

void MainDialog::OpenFileList(std::unique_ptr<FileListWindow>& window, const FileListKind& kind) {
    tk::ComPtr<IVSSItem> project = tree.SelectedItem();
    long type = -1;
    const bool isProject = project && project->get_Type(&type) == S_OK && type == VSSITEM_PROJECT;
    ClearVssError();
    if (!isProject) return;
    if (!window) {
        FileListWindow::Events events;
        // Posted: the tree and the details are read again once the list's command has finished.
        events.changed = [this] { PostMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(IDM_MAIN_REFRESH, 0), 0); };
        events.showDifferences = [this](IVSSItem& file) {
            itemcommands::CompareLatestWithLocalCopy(file, {viewFolder, ReadDiffCommand(), hwnd_});
        };
        window = std::make_unique<FileListWindow>(kind, std::move(events));
    }
    window->Open(hwnd_, std::move(project), connection.UserName().c_str());
}

void MainDialog::OnCancel() {
    if (LongCommand* running = LongCommand::RunningOn(hwnd_)) {
        // Asked from inside the command's pump (it may run from a list
        // window): Yes stops it at the next file, and it closes this window
        // once it has ended.
        const tk::String question = running->Command() + L" is still running. Stop it and close Korvane?";
        if (MessageBoxW(hwnd_, question.c_str(), L"Korvane", MB_YESNO | MB_ICONQUESTION) == IDYES) running->Stop(hwnd_);
        return;
    }
    End(IDCANCEL);
}

void MainDialog::OnAbout() {
    AboutDialog about;
    about.RunModal(GetActiveWindow());
}

// The commands live beside their dialog in operations/; a raised error ends
// one where it stands, and nothing reaches the window procedure.
void MainDialog::OnCheckOut() {
    tk::RunGuarded([&] { itemcommands::RunCheckoutCommand(tree, details, OperationKind::CheckOut); });
}

void MainDialog::OnUndoCheckOut() {
    tk::RunGuarded([&] { itemcommands::RunCheckoutCommand(tree, details, OperationKind::UndoCheckOut); });
}

void MainDialog::OnCheckIn() {
    tk::RunGuarded([&] { itemcommands::RunCheckoutCommand(tree, details, OperationKind::CheckIn, connection.UserName(),
                                         [this](IVSSItem& file, HWND owner) {
                                             itemcommands::CompareLatestWithLocalCopy(
                                                 file, {viewFolder, ReadDiffCommand(), owner});
                                         }); });
}

void MainDialog::OnLabel() {
    tk::RunGuarded([&] { itemcommands::RunLabelCommand(tree); });
}

void MainDialog::OnAddFile() {
    tk::RunGuarded([&] { itemcommands::RunCreateCommand(tree, OperationKind::AddFile); });
}

void MainDialog::OnNewProject() {
    tk::RunGuarded([&] { itemcommands::RunCreateCommand(tree, OperationKind::NewProject); });
}

void MainDialog::OnGet() {
    tk::RunGuarded([&] { itemcommands::RunGetCommand(tree, history); });
}

void MainDialog::OnView() {
    tk::RunGuarded([&] { itemcommands::RunViewCommand(tree, history, viewFolder, viewOpeners, hwnd_); });
}

void MainDialog::OnVersionDetails() {
    tk::RunGuarded([&] {
        VersionDetails details;
        if (!history.SelectedRow(details)) return;
        // The history belongs to the selected item; its path names the window.
        std::wstring spec;
        tk::ComPtr<IVSSItem> item = tree.SelectedItem();
        tk::BStr text;
        if (item && SUCCEEDED(item->get_Spec(text.Put())) && !text.IsNull()) spec = text.Get();
        ClearVssError();
        VersionDetailsDialog(std::move(details), std::move(spec)).RunModal(hwnd_);
    });
}

void MainDialog::OnShowDifferences() {
    tk::RunGuarded([&] {
        itemcommands::RunShowDifferencesCommand(tree, history, viewFolder, ReadDiffCommand(), hwnd_);
    });
}

void MainDialog::OnDifferencesFromPrevious() {
    tk::RunGuarded([&] {
        itemcommands::RunShowDifferencesCommand(tree, history, viewFolder, ReadDiffCommand(), hwnd_,
                                                itemcommands::CompareWith::PreviousVersion);
    });
}

void MainDialog::OnDifferencesFromVersion() {
    tk::RunGuarded([&] {
        itemcommands::RunShowDifferencesCommand(tree, history, viewFolder, ReadDiffCommand(), hwnd_,
                                                itemcommands::CompareWith::NamedVersion);
    });
}

void MainDialog::OnGetLatest() {
    tk::RunGuarded([&] { itemcommands::RunGetLatestCommand(tree); });
}

void MainDialog::OnRefresh() {
    tk::RunGuarded([&] {
        tk::WaitCursor wait;
        // A loaded history belongs to the selected item: the details empty it
        // whenever they show another.
        const bool historyLoaded = history.Loaded();
        const bool projectHistory = history.HoldsFileRecords();
        long version = 0;
        const bool versionSelected = history.SelectedVersion(version);
        const itemcommands::RefreshEnd refreshed = itemcommands::RefreshTree(hwnd_, tree);
        // Shown again once the controls are back: the buttons follow the item
        // (a selection that moved has been shown meanwhile, its buttons then
        // turned on under the running refresh).
        details.Show();
        if (refreshed.selectionMoved || refreshed.stopped || !historyLoaded) return;
        const HistoryList::LoadEnd loaded = itemcommands::LoadHistory(
            hwnd_, tree, history,
            projectHistory ? itemcommands::HistoryScope::ProjectWithFiles : itemcommands::HistoryScope::Item);
        if (loaded != HistoryList::LoadEnd::Replaced && versionSelected) history.SelectVersion(version);
    });
}

LRESULT MainDialog::OnTreeSelChanged(NMHDR*, bool& handled) {
    tk::RunGuarded([&] { details.Show(); });
    handled = false;
    return 0;
}

LRESULT MainDialog::OnHistoryItemChanged(NMHDR* header, bool& handled) {
    // A file's record in a project's history is no version of the project.
    if (!history.HoldsFileRecords())
        HistoryList::ApplyGetRule(*reinterpret_cast<const NMLISTVIEW*>(header), Item(IDC_MAIN_GET));
    handled = false;
    return 0;
}

LRESULT MainDialog::OnTreeKeyDown(NMHDR* header, bool& handled) {
    RefreshOnF5(reinterpret_cast<const NMTVKEYDOWN*>(header)->wVKey);
    handled = false;
    return 0;
}

// Posted, as a menu's command is: Get runs once the list has finished with the click.
LRESULT MainDialog::OnHistoryDoubleClick(NMHDR* header, bool& handled) {
    const NMITEMACTIVATE* click = reinterpret_cast<const NMITEMACTIVATE*>(header);
    HWND get = Item(IDC_MAIN_GET);
    if (click->iItem >= 0 && get && IsWindowEnabled(get))
        PostMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(IDC_MAIN_GET, BN_CLICKED), reinterpret_cast<LPARAM>(get));
    handled = false;
    return 0;
}

LRESULT MainDialog::OnHistoryKeyDown(NMHDR* header, bool& handled) {
    RefreshOnF5(reinterpret_cast<const NMLVKEYDOWN*>(header)->wVKey);
    handled = false;
    return 0;
}

// Posted, not run here: the refresh changes the control whose key is still
// being handled.
void MainDialog::RefreshOnF5(WORD key) {
    if (key == VK_F5) PostMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(IDM_MAIN_REFRESH, 0), 0);
}

// The template keeps its tab stops on the read-only fields; Tab goes from
// the tree to the buttons and the history without stopping at each of them.
// A click still focuses a field, so its text can be selected and copied.
void MainDialog::SkipDetailFieldsInTabOrder() {
    const int fields[] = {IDC_MAIN_SSPATH, IDC_MAIN_LOCALPATH, IDC_MAIN_TYPE,  IDC_MAIN_CHECKOUT_STATUS,
                          IDC_MAIN_VERSION, IDC_MAIN_ACTION,  IDC_MAIN_USER,   IDC_MAIN_DATE,
                          IDC_MAIN_LABEL,   IDC_MAIN_COMMENT};
    for (int id : fields) {
        HWND field = Item(id);
        if (!field) continue;
        SetWindowLongW(field, GWL_STYLE, GetWindowLongW(field, GWL_STYLE) & ~static_cast<LONG>(WS_TABSTOP));
    }
}

void MainDialog::SetIcons() {
    const HINSTANCE instance = tk::Module::Instance();
    HANDLE big = LoadImageW(instance, MAKEINTRESOURCEW(IDI_KORVANE), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                            GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR);
    if (big) SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    HANDLE smallIcon = LoadImageW(instance, MAKEINTRESOURCEW(IDI_KORVANE), IMAGE_ICON,
                              GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR);
    if (smallIcon) SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
}

// The window has no menu and no control carries the About command: the
// system menu offers it.
void MainDialog::AddAboutToSystemMenu() {
    HMENU menu = GetSystemMenu(hwnd_, FALSE);
    if (!menu) return;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, IDM_ABOUT, L"About Korvane...");
}
