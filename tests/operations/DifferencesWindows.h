#pragma once
// The Differences windows open on this thread, newest first (other test
// programs run beside this one).
#include <windows.h>
#include <string>
#include <vector>
#include "diffwindow/DifferencesWindow.h"

inline BOOL CALLBACK CollectDifferencesWindow(HWND window, LPARAM list) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (std::wstring(name) == diffwindow::DifferencesWindow::kClassName)
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

inline std::vector<HWND> DifferencesWindows() {
    std::vector<HWND> found;
    EnumThreadWindows(GetCurrentThreadId(), CollectDifferencesWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}
