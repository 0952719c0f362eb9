#include "ui/MainDialog.h"

#include "app/SettingsStore.h"
#include "toolkit/DataExchange.h"
#include "toolkit/Module.h"
#include "toolkit/WaitCursor.h"
#include "ui/AboutDialog.h"
#include "vss/LoginDialog.h"

namespace {

constexpr wchar_t kLastProject[] = L"LastProject";
constexpr size_t kSettingCapacity = 260;
constexpr COLORREF kMagenta = RGB(255, 0, 255);

// A server step of the set-up that raises must not cut the set-up short.
template <class Step>
void RunStep(Step&& step) noexcept {
    try {
        step();
    } catch (...) {
    }
}

} // namespace

MainDialog::MainDialog() : tk::Dialog(IDD_MAIN), details(tree, history) {}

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
    Centre();
    SetIcons();
    AddAboutToSystemMenu();

    wchar_t lastProject[kSettingCapacity];
    const bool found = SettingsStore::Read(kLastProject, L"", lastProject, kSettingCapacity);

    images = ImageList_LoadImageW(tk::Module::Instance(), MAKEINTRESOURCEW(IDB_TREE), 16, 0, kMagenta,
                                  IMAGE_BITMAP, LR_DEFAULTCOLOR);

    // The server's own default database and user; failures are reported by the connection.
    RunStep([&] {
        if (connection.Open(nullptr, nullptr, nullptr)) userName = connection.UserName();
    });
    // Runs also when the open failed; an empty stored text is a path of its own.
    RunStep([&] {
        if (connection.SelectProject(found ? lastProject : nullptr)) projectPath = connection.ProjectPath();
    });

    tk::SetItemText(hwnd_, IDC_MAIN_USERNAME, userName);
    history.Attach(Item(IDC_MAIN_HISTORY));
    tree.Attach(Item(IDC_MAIN_TREE));
    details.Bind(hwnd_);

    if (images) TreeView_SetImageList(Item(IDC_MAIN_TREE), images, TVSIL_NORMAL);

    // Selecting the target node fills the details at once.
    RunStep([&] { tree.Rebuild(projectPath, connection.Database()); });
    tk::SetItemText(hwnd_, IDC_MAIN_SSPATH, projectPath);

    RunStep([&] { history.CreateColumns(); });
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

void MainDialog::OnLoadHistory() { history.Load(tree); }

void MainDialog::OnCancel() { End(IDCANCEL); }

void MainDialog::OnAbout() {
    AboutDialog about;
    about.RunModal(GetActiveWindow());
}

void MainDialog::OnCheckOut() {
    // Check Out is not built yet.
}

void MainDialog::OnUndoCheckOut() {
    // Undo Check Out is not built yet.
}

void MainDialog::OnCheckIn() {
    // Check In is not built yet.
}

void MainDialog::OnLabel() {
    // Label is not built yet.
}

void MainDialog::OnAddFile() {
    // Add File is not built yet.
}

void MainDialog::OnNewProject() {
    // New Project is not built yet.
}

void MainDialog::OnGet() {
    // Get is not built yet.
}

LRESULT MainDialog::OnTreeSelChanged(NMHDR*, bool& handled) {
    RunStep([&] { details.Show(); });
    handled = false;
    return 0;
}

LRESULT MainDialog::OnHistoryItemChanged(NMHDR* header, bool& handled) {
    HistoryList::ApplyGetRule(*reinterpret_cast<const NMLISTVIEW*>(header), Item(IDC_MAIN_GET));
    handled = false;
    return 0;
}

// Centres on the owner when it is visible and not minimised, else on the
// work area, then keeps the window inside the work area. Only the position changes.
void MainDialog::Centre() {
    RECT window = {0, 0, 0, 0};
    if (!GetWindowRect(hwnd_, &window)) return;
    RECT work = {0, 0, 0, 0};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        work.right = GetSystemMetrics(SM_CXSCREEN);
        work.bottom = GetSystemMetrics(SM_CYSCREEN);
    }
    RECT reference = work;
    HWND owner = GetWindow(hwnd_, GW_OWNER);
    if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &reference);

    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    int left = (reference.left + reference.right) / 2 - width / 2;
    int top = (reference.top + reference.bottom) / 2 - height / 2;
    if (left < work.left) left = work.left;
    else if (left + width > work.right) left = work.right - width;
    if (top < work.top) top = work.top;
    else if (top + height > work.bottom) top = work.bottom - height;
    SetWindowPos(hwnd_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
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
