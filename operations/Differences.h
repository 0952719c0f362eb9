#pragma once
// Show Differences of two files: in the program of `externalCommand` (the
// user's setting, a command line with %1 and %2 for the two files), or, when
// it is empty, in Korvane's own Differences window.
#include <windows.h>
#include <string>

#include "diffwindow/DifferencesWindow.h"

// Gives S_OK once the program started or the window opened; a failure's
// status otherwise, for the caller to report.
HRESULT ShowDifferencesOf(HWND owner, const std::wstring& externalCommand, const std::wstring& subject,
                          const diffwindow::DiffSide& left, const diffwindow::DiffSide& right);
