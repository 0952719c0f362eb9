#pragma once
// The main window template (dialog 129) with nothing but the project tree
// bound to control 1005 and every notification of a child passed back to it,
// as the program's main window does; the tree gets the program's image list.
// The tree's tests and the tree benchmark run on it.
#include <windows.h>
#include <commctrl.h>
#include "resources/ResourceIds.h"
#include "toolkit/Module.h"
#include "toolkit/Window.h"
#include "ui/MainDialogIds.h"
#include "views/ProjectTree.h"

namespace treetest {

class TreeWindow : public tk::Dialog {
public:
    TreeWindow() : tk::Dialog(IDD_MAIN) {}
    ~TreeWindow() override {
        if (Handle()) DestroyWindow(Handle());
        if (images) ImageList_Destroy(images);
    }

    ProjectTree tree;
    HIMAGELIST images = nullptr;
    int selectionChanges = 0;

    TK_BEGIN_MESSAGE_TABLE(TreeWindow)
        TK_ON_MESSAGE(WM_INITDIALOG, OnInitDialog)
        TK_ON_MESSAGE(WM_ACTIVATE, KeepFocusOffTheTree)
        TK_ON_MESSAGE(WM_SETFOCUS, KeepFocusOffTheTree)
        TK_ON_NOTIFY(IDC_MAIN_TREE, TVN_SELCHANGEDW, OnSelChanged)
        TK_REFLECT_NOTIFICATIONS()
    TK_END_MESSAGE_TABLE()

    LRESULT OnInitDialog(const tk::Message&, bool&) {
        tree.Attach(Item(IDC_MAIN_TREE));
        images = ImageList_LoadImageW(tk::Module::Instance(), MAKEINTRESOURCEW(IDB_TREE), 16, 0, 0xFF00FF,
                                      IMAGE_BITMAP, LR_DEFAULTCOLOR);
        TreeView_SetImageList(Item(IDC_MAIN_TREE), images, TVSIL_NORMAL);
        return TRUE;
    }
    // Other programs on the shared display move activation at will, and the
    // dialog would hand focus back to the tree, which then selects its first
    // node when nothing is selected: the tests' selections are the view's own.
    LRESULT KeepFocusOffTheTree(const tk::Message&, bool&) { return 0; }
    LRESULT OnSelChanged(NMHDR*, bool& handled) {
        ++selectionChanges;
        handled = false;    // then pass back
        return 0;
    }
    HWND Tree() const { return Item(IDC_MAIN_TREE); }
};

inline void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

} // namespace treetest
