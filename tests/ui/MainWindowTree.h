#pragma once
// The main window under test with the means to read and drive it: nodes of
// its project tree by path, their texts, pictures and expansion, the history
// list's rows, button presses, keys and the operation dialog's answers. The
// fixtures built on it put a server behind it: MainWindowTest the test
// double, DemoMainWindowTest the real stand-in server on a demo database.
// Helpers that fail name the line they were called from.
#include <windows.h>
#include <commctrl.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <gtest/gtest.h>
#include "tests/operations/OperationDriving.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/FakeVss.h"
#include "tests/support/SettingsKeyLock.h"
#include "ui/MainDialog.h"
#include "ui/MainDialogIds.h"

// Runs the thread's queue, with the dialog's keyboard handling, until it is empty.
inline void Pump(HWND dialog, DWORD forMs = 50) {
    const DWORD start = GetTickCount();
    MSG msg;
    do {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (dialog && IsWindow(dialog) && IsDialogMessageW(dialog, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    } while (GetTickCount() - start < forMs);
}

class MainWindowHarness : public ::testing::Test {
protected:
    // `answerLimitMs`: how long the dialogs a test expects may take in all.
    explicit MainWindowHarness(DWORD answerLimitMs = 20000) : driver(answerLimitMs) {}

    void CloseWindow() {
        if (dialog && IsWindow(dialog)) DestroyWindow(dialog);
        dialog = nullptr;
        window.reset();
    }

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
    // The child of `parent` with this path, or null.
    HTREEITEM Child(HTREEITEM parent, const std::wstring& path) {
        for (HTREEITEM node = TreeView_GetChild(Tree(), parent); node; node = TreeView_GetNextSibling(Tree(), node))
            if (PathOf(node) == path) return node;
        return nullptr;
    }
    void Select(const wchar_t* path, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        HTREEITEM node = Find(path);
        if (!node) {
            ADD_FAILURE_AT(file, line) << "no node " << fake::Utf8(path);
            return;
        }
        TreeView_SelectItem(Tree(), node);
        Pump(dialog, 10);
        if (SelectedPath() != path)
            ADD_FAILURE_AT(file, line) << "selected " << fake::Utf8(SelectedPath()) << " instead of "
                                       << fake::Utf8(path);
    }
    // Expands the node as a click on its button does: the control reports it.
    void Expand(const wchar_t* path, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        HTREEITEM node = Find(path);
        if (!node) {
            ADD_FAILURE_AT(file, line) << "no node " << fake::Utf8(path);
            return;
        }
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
    std::vector<std::wstring> ChildNames(const wchar_t* path, const char* file = __builtin_FILE(),
                                         int line = __builtin_LINE()) {
        HTREEITEM node = Find(path);
        if (!node) ADD_FAILURE_AT(file, line) << "no node " << fake::Utf8(path);
        return node ? ChildNames(node) : std::vector<std::wstring>();
    }
    std::pair<int, int> Pictures(HTREEITEM node) {
        TVITEMW item = {};
        item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        item.hItem = node;
        TreeView_GetItem(Tree(), &item);
        return {item.iImage, item.iSelectedImage};
    }
    int Picture(HTREEITEM node) { return Pictures(node).first; }
    bool HasButton(HTREEITEM node) {
        TVITEMW item = {};
        item.mask = TVIF_CHILDREN;
        item.hItem = node;
        TreeView_GetItem(Tree(), &item);
        return item.cChildren != 0;
    }
    bool Expanded(HTREEITEM node) { return (TreeView_GetItemState(Tree(), node, TVIS_EXPANDED) & TVIS_EXPANDED) != 0; }

    // Presses a main-window button; the answers the test set up run inside.
    void PressButton(int id, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        fake::Press(dialog, id);
        Pump(dialog, 20);
        if (driver.Remaining() != 0) ADD_FAILURE_AT(file, line) << "an expected dialog did not come";
    }
    // Presses `id` and answers the operation dialog it opens.
    optest::Shown Run(int id, const optest::Answer& answer, const char* file = __builtin_FILE(),
                      int line = __builtin_LINE()) {
        optest::Shown shown;
        optest::ExpectOperation(driver, shown, answer, file, line);
        PressButton(id, file, line);
        return shown;
    }
    // F5 as the keyboard gives it to a control with the focus: through the
    // dialog's key handling to the control, which tells the window.
    void PressF5(HWND control) {
        SetFocus(control);
        PostMessageW(control, WM_KEYDOWN, VK_F5, 0x003F0001);
        PostMessageW(control, WM_KEYUP, VK_F5, static_cast<LPARAM>(0xC03F0001u));
        Pump(dialog, 50);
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

    testing_support::SettingsKeyLock lock;   // first: waiting for it takes nothing from the driver's time
    fake::DialogDriver driver;   // answers the boxes and dialogs a test expects; fails on any other
    std::unique_ptr<MainDialog> window;
    HWND dialog = nullptr;
};
