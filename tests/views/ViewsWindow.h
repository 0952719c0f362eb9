#pragma once
// The real main window template (dialog 129) with the views bound to their
// controls and the main window's routing of their notifications: the tree's
// selection change shows the details, the history list's item change runs
// the Get rule, and every notification is passed back to its control. The
// views' tests and the history benchmark run on it.
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <gtest/gtest.h>
#include "resources/ResourceIds.h"
#include "toolkit/Window.h"
#include "ui/MainDialogDetails.h"
#include "ui/MainDialogIds.h"
#include "views/DetailsPanel.h"
#include "views/HistoryList.h"
#include "views/ProjectTree.h"

namespace viewstest {

class ViewsWindow : public tk::Dialog {
public:
    ViewsWindow() : tk::Dialog(IDD_MAIN), details(tree, history) {}

    ProjectTree tree;
    HistoryList history;
    DetailsPanel details;
    int detailPasses = 0;

    TK_BEGIN_MESSAGE_TABLE(ViewsWindow)
        TK_ON_MESSAGE(WM_INITDIALOG, OnInitDialog)
        TK_ON_NOTIFY(IDC_MAIN_TREE, TVN_SELCHANGEDW, OnTreeSelChanged)
        TK_ON_NOTIFY(IDC_MAIN_HISTORY, LVN_ITEMCHANGED, OnHistoryItemChanged)
        TK_REFLECT_NOTIFICATIONS()
    TK_END_MESSAGE_TABLE()

    LRESULT OnInitDialog(const tk::Message&, bool&) {
        history.Attach(Item(IDC_MAIN_HISTORY));
        tree.Attach(Item(IDC_MAIN_TREE));
        details.Bind(MainDialogDetailsFields(Handle()),
                     [this](const ShownItem& shown) { FitItemButtons(Handle(), shown); });
        history.CreateColumns();
        return TRUE;
    }
    LRESULT OnTreeSelChanged(NMHDR*, bool& handled) {
        ++detailPasses;
        details.Show();
        handled = false;     // then pass back
        return 0;
    }
    LRESULT OnHistoryItemChanged(NMHDR* header, bool& handled) {
        HistoryList::ApplyGetRule(*reinterpret_cast<NMLISTVIEW*>(header), Item(IDC_MAIN_GET));
        handled = false;
        return 0;
    }

    // --- for the tests ---
    std::wstring Text(int id) const {
        wchar_t text[1024] = {};
        GetDlgItemTextW(Handle(), id, text, 1024);
        return text;
    }
    bool Enabled(int id) const { return IsItemEnabled(id); }
    void SetAllButtons(bool enable) const {
        const int ids[] = {IDC_MAIN_CHECKOUT, IDC_MAIN_UNDOCHECKOUT, IDC_MAIN_CHECKIN,
                           IDC_MAIN_ADDFILE, IDC_MAIN_NEWPROJECT, IDC_MAIN_GET};
        for (int id : ids) EnableItem(id, enable);
    }
    HWND List() const { return Item(IDC_MAIN_HISTORY); }
    HWND Tree() const { return Item(IDC_MAIN_TREE); }
    int ListCount() const { return static_cast<int>(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0)); }
    int SelectedRow() const {
        return static_cast<int>(SendMessageW(List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    }
    // A cell as the control shows it (asked of the program through LVN_GETDISPINFOW).
    std::wstring Cell(int row, int column) const {
        wchar_t text[512] = {};
        LVITEMW item = {};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = 512;
        SendMessageW(List(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        return text;
    }
    void SetRowState(int row, UINT state) const {
        LVITEMW item = {};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = state;
        SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
    // A mouse click inside the list, at a point of the client area.
    void ClickList(int x, int y) const {
        SendMessageW(List(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        SendMessageW(List(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        Pump();
    }
    void ClickRow(int row, const char* file = __builtin_FILE(), int line = __builtin_LINE()) const {
        RECT r = {};
        r.left = LVIR_BOUNDS;
        if (!SendMessageW(List(), LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r))) {
            ADD_FAILURE_AT(file, line) << "no row " << row;
            return;
        }
        ClickList(r.left + 10, (r.top + r.bottom) / 2);
    }
    void ClickBelowRows() const {
        RECT client = {};
        GetClientRect(List(), &client);
        ClickList(client.right / 2, client.bottom - 3);
    }
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    // The node of `path`, expanding the nodes on the way; null when absent.
    HTREEITEM FindNode(const wchar_t* path) {
        return FindUnder(TreeView_GetRoot(Tree()), path);
    }
    bool Select(const wchar_t* path) {
        HTREEITEM node = FindNode(path);
        if (!node) return false;
        TreeView_SelectItem(Tree(), node);
        Pump();
        return true;
    }

private:
    HTREEITEM FindUnder(HTREEITEM node, const std::wstring& path) {
        for (; node; node = TreeView_GetNextSibling(Tree(), node)) {
            const std::wstring nodePath = tree.PathOf(node).c_str();
            if (nodePath == path) return node;
            const std::wstring prefix = nodePath == L"$/" ? nodePath : nodePath + L"/";
            if (path.compare(0, prefix.size(), prefix) == 0) {
                TreeView_Expand(Tree(), node, TVE_EXPAND);
                Pump();
                return FindUnder(TreeView_GetChild(Tree(), node), path);
            }
        }
        return nullptr;
    }
};

// Creates the window from the real template and shows it; destroyed with the object.
inline void Open(ViewsWindow& window, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (!window.Create(nullptr)) {
        ADD_FAILURE_AT(file, line) << "dialog 129 could not be created";
        return;
    }
    ShowWindow(window.Handle(), SW_SHOWNOACTIVATE);
    ViewsWindow::Pump();
}

} // namespace viewstest
