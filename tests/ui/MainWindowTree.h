#pragma once
// The main window under test with the means to read and drive its project
// tree and history list: nodes by path, their texts, pictures and expansion,
// button presses and keys.
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <utility>
#include <vector>
#include <gtest/gtest.h>
#include "tests/ui/MainWindow.h"
#include "ui/MainDialogIds.h"

class MainWindowTreeTest : public MainWindowTest {
protected:
    HWND Tree() const { return GetDlgItem(dialog, IDC_MAIN_TREE); }
    HWND History() const { return GetDlgItem(dialog, IDC_MAIN_HISTORY); }
    std::wstring PathOf(HTREEITEM node) { return node ? std::wstring(window->Tree().PathOf(node).c_str()) : L"(none)"; }
    std::wstring SelectedPath() { return PathOf(TreeView_GetSelection(Tree())); }

    // The node with this path among those listed (depth first), or null.
    HTREEITEM Find(const std::wstring& path, HTREEITEM from = TVI_ROOT) {
        for (HTREEITEM node = TreeView_GetChild(Tree(), from); node; node = TreeView_GetNextSibling(Tree(), node)) {
            if (PathOf(node) == path) return node;
            if (HTREEITEM below = Find(path, node)) return below;
        }
        return nullptr;
    }
    void Select(const wchar_t* path) {
        HTREEITEM node = Find(path);
        ASSERT_NE(nullptr, node) << fake::Utf8(path);
        TreeView_SelectItem(Tree(), node);
        Pump(dialog, 10);
        ASSERT_EQ(path, SelectedPath());
    }
    // Expands the node as a click on its button does: the control reports it.
    void Expand(const wchar_t* path) {
        HTREEITEM node = Find(path);
        ASSERT_NE(nullptr, node) << fake::Utf8(path);
        TreeView_Expand(Tree(), node, TVE_EXPAND);
        Pump(dialog, 10);
    }
    std::wstring NodeText(HTREEITEM node) {
        wchar_t text[260] = L"";
        TVITEMW item = {};
        item.mask = TVIF_TEXT;
        item.hItem = node;
        item.pszText = text;
        item.cchTextMax = 260;
        TreeView_GetItem(Tree(), &item);
        return text;
    }
    std::vector<std::wstring> ChildNames(HTREEITEM node) {
        std::vector<std::wstring> names;
        for (HTREEITEM child = TreeView_GetChild(Tree(), node); child; child = TreeView_GetNextSibling(Tree(), child))
            names.push_back(NodeText(child));
        return names;
    }
    std::vector<std::wstring> ChildNames(const wchar_t* path) {
        HTREEITEM node = Find(path);
        EXPECT_NE(nullptr, node) << fake::Utf8(path);
        return node ? ChildNames(node) : std::vector<std::wstring>();
    }
    std::pair<int, int> Pictures(HTREEITEM node) {
        TVITEMW item = {};
        item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        item.hItem = node;
        TreeView_GetItem(Tree(), &item);
        return {item.iImage, item.iSelectedImage};
    }
    bool HasButton(HTREEITEM node) {
        TVITEMW item = {};
        item.mask = TVIF_CHILDREN;
        item.hItem = node;
        TreeView_GetItem(Tree(), &item);
        return item.cChildren != 0;
    }
    bool Expanded(HTREEITEM node) { return (TreeView_GetItemState(Tree(), node, TVIS_EXPANDED) & TVIS_EXPANDED) != 0; }

    // Presses a main-window button; the answers the test set up run inside.
    void PressButton(int id) {
        fake::Press(dialog, id);
        Pump(dialog, 10);
        EXPECT_EQ(0u, driver.Remaining()) << "an expected dialog did not come";
    }
    // F5 as the keyboard gives it to a control with the focus: through the
    // dialog's key handling to the control, which tells the window.
    void PressF5(HWND control) {
        SetFocus(control);
        PostMessageW(control, WM_KEYDOWN, VK_F5, 0x003F0001);
        PostMessageW(control, WM_KEYUP, VK_F5, static_cast<LPARAM>(0xC03F0001u));
        Pump(dialog, 20);
    }
    void SelectHistoryRow(int row) {
        ListView_SetItemState(History(), row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        Pump(dialog, 10);
    }
    int SelectedHistoryRow() { return ListView_GetNextItem(History(), -1, LVNI_SELECTED); }
    std::wstring Cell(int row, int column) {
        wchar_t text[256] = L"";
        ListView_GetItemText(History(), row, column, text, 256);
        return text;
    }
};
