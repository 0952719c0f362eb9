#pragma once
// The two ways a file is opened for the user: with the program that the
// shell associates with its type, or as text. The main window holds its
// openers as function objects, so that a test can take the call instead of
// a program being launched.
#include <windows.h>
#include <functional>
#include "toolkit/String.h"

// Opens `path` for the user; gives S_OK or the failure.
using FileOpener = std::function<HRESULT(HWND owner, const tk::String& path)>;

// The shell's verb "open" (ShellExecuteExW), without the shell's own error
// boxes: the caller reports a failure. A type that no program is registered
// for fails with HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION).
HRESULT OpenWithShell(HWND owner, const tk::String& path);

// Notepad from the system folder with `path` as the file to show: the file
// is read, never run, whatever its name. Gives S_OK once Notepad started.
HRESULT OpenAsText(HWND owner, const tk::String& path);

// <system folder>\notepad.exe; empty when the system names no folder.
tk::String TextViewerPath();

// Starts `program` (a full path: nothing is searched) with the quoted
// `path` as its one argument. A path holding a quote is refused
// (ERROR_INVALID_NAME). With `process`, the caller gets the process's
// handle and closes it.
HRESULT StartWithFile(const tk::String& program, const tk::String& path, HANDLE* process = nullptr);
