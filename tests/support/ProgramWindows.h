#pragma once
// The visible dialogs of a started korvane.exe: its main window (the dialog
// that holds the tree) and every other one (message boxes, dialogs), for the
// tests that start the program as a user would.
#include <windows.h>
#include <string>
#include <vector>

namespace programwindows {

constexpr int kTreeId = 1005;   // the main window's tree

inline std::wstring TextOf(HWND window) {
    wchar_t text[1024] = L"";
    GetWindowTextW(window, text, 1024);
    return text;
}

struct WindowSearch {
    DWORD process;
    HWND main;
    std::vector<HWND> boxes;
};

inline BOOL CALLBACK CollectWindow(HWND window, LPARAM data) {
    WindowSearch& search = *reinterpret_cast<WindowSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.process || !IsWindowVisible(window)) return TRUE;
    wchar_t className[64] = L"";
    GetClassNameW(window, className, 64);
    if (std::wstring(className) != L"#32770") return TRUE;
    if (GetDlgItem(window, kTreeId)) search.main = window;
    else search.boxes.push_back(window);
    return TRUE;
}

} // namespace programwindows
