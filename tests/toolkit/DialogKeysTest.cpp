// The dialog keys of every modeless dialog of the thread, from one loop.
#include <windows.h>
#include <gtest/gtest.h>
#include "tests/toolkit/DialogTemplate.h"
#include "toolkit/DialogKeys.h"

namespace {

INT_PTR CALLBACK PlainDialog(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

// A modeless dialog with two edits, 101 and 102.
HWND MakeDialog(const DialogTemplate& shape) {
    HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), shape.Get(), nullptr, PlainDialog, 0);
    if (dialog) ShowWindow(dialog, SW_SHOWNOACTIVATE);
    return dialog;
}

// Runs a Tab typed in `control` through the loop's handling; true when handled.
bool TypeTab(HWND control) {
    MSG msg = {};
    msg.hwnd = control;
    msg.message = WM_KEYDOWN;
    msg.wParam = VK_TAB;
    msg.lParam = 1;
    return tk::HandleDialogKeys(msg);
}

TEST(DialogKeys, ATabMovesTheFocusInTheDialogOfTheControlWhicheverDialogThatIs) {
    DialogTemplate shape(WS_POPUP | WS_CAPTION | WS_VISIBLE, 120, 60, L"Keys");
    shape.Add(0x81, 101, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 5, 5, 100, 12)
        .Add(0x81, 102, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 5, 25, 100, 12);
    HWND first = MakeDialog(shape);
    HWND second = MakeDialog(shape);
    ASSERT_TRUE(first && second);
    for (HWND dialog : {first, second}) {
        SetActiveWindow(dialog);
        HWND from = GetDlgItem(dialog, 101);
        SetFocus(from);
        ASSERT_EQ(from, GetFocus());
        EXPECT_TRUE(TypeTab(from));
        EXPECT_EQ(GetDlgItem(dialog, 102), GetFocus()) << (dialog == first ? "first" : "second");
    }

    // A window that is no dialog keeps its keys; so does a message without a window.
    HWND plain = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, plain);
    EXPECT_FALSE(TypeTab(plain));
    EXPECT_FALSE(TypeTab(nullptr));
    DestroyWindow(plain);
    DestroyWindow(second);
    DestroyWindow(first);
}

} // namespace
