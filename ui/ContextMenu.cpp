#include "ui/ContextMenu.h"

#include "resources/ResourceIds.h"
#include "toolkit/Module.h"
#include "ui/MainDialogIds.h"

namespace {

// A menu loaded from the resources, destroyed with its popups at the end.
class LoadedMenu {
public:
    explicit LoadedMenu(UINT id) noexcept : menu_(LoadMenuW(tk::Module::Instance(), MAKEINTRESOURCEW(id))) {}
    ~LoadedMenu() {
        if (menu_) DestroyMenu(menu_);
    }
    LoadedMenu(const LoadedMenu&) = delete;
    LoadedMenu& operator=(const LoadedMenu&) = delete;
    HMENU Popup(int position) const noexcept { return menu_ ? GetSubMenu(menu_, position) : nullptr; }

private:
    HMENU menu_;
};

bool EntryEnabled(HWND window, UINT command, bool rowSelected, bool rowIsItemsOwn) {
    switch (command) {
    case IDM_MAIN_REFRESH:
        return true;
    case IDM_MAIN_VIEW:
    case IDM_MAIN_DIFFPREVIOUS:
    case IDM_MAIN_DIFFVERSION:
        return rowSelected && rowIsItemsOwn;
    case IDM_MAIN_VERSIONDETAILS:
        return rowSelected;
    case IDM_MAIN_PROJECTHISTORY:
    case IDM_MAIN_CHECKEDOUT:
    case IDM_MAIN_FILES: {
        // A project is selected exactly when New Project can be pressed.
        HWND newProject = GetDlgItem(window, IDC_MAIN_NEWPROJECT);
        return newProject && IsWindowEnabled(newProject);
    }
    case IDM_MAIN_DIFFERENCES:
        // The history's selected version, or the tree's selected item.
        return rowSelected || IsWindowEnabled(GetDlgItem(window, IDC_MAIN_GETLATEST)) != FALSE;
    default: {
        HWND button = GetDlgItem(window, static_cast<int>(command));
        return button && IsWindowEnabled(button);
    }
    }
}

} // namespace

void ShowContextMenu(HWND window, ContextMenuKind kind, POINT screen, bool rowSelected, bool rowIsItemsOwn) {
    const LoadedMenu menu(IDR_MAIN_CONTEXT);
    HMENU popup = menu.Popup(static_cast<int>(kind));
    if (!popup) return;
    const int count = GetMenuItemCount(popup);
    for (int position = 0; position < count; ++position) {
        const UINT command = GetMenuItemID(popup, position);
        if (command == 0 || command == static_cast<UINT>(-1)) continue;   // a separator
        const bool enabled = EntryEnabled(window, command, rowSelected, rowIsItemsOwn);
        EnableMenuItem(popup, static_cast<UINT>(position), MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
    }
    // A double-click on a row is Get: the menu shows it as its default entry.
    if (kind == ContextMenuKind::History) SetMenuDefaultItem(popup, IDC_MAIN_GET, FALSE);
    TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, 0, window, nullptr);
}
