#pragma once
// Opening a file with the program that the shell associates with its type.
// The main window holds its opener as a function object, so that a test can
// take the call instead of a program being launched.
#include <windows.h>
#include <functional>
#include "toolkit/String.h"

// Opens `path` for the user; gives S_OK or the failure.
using FileOpener = std::function<HRESULT(HWND owner, const tk::String& path)>;

// The shell's verb "open" (ShellExecuteExW), without the shell's own error
// boxes: the caller reports a failure. A type that no program is registered
// for fails with HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION).
HRESULT OpenWithShell(HWND owner, const tk::String& path);
