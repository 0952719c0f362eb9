#pragma once
// Another program to show the differences of two files, for those who have
// one: a command line in which %1 and %2 stand for the two files. The command
// line is the user's own setting and is trusted as it is; only the paths are
// put in, each quoted (a Windows path holds no quote), or as they are where
// the command line quotes the placeholder itself ("%1"). %% gives %. Without
// either placeholder the two quoted paths are added at the end.
#include <windows.h>
#include <string>

namespace diffwindow {

std::wstring ExternalCommandLine(const std::wstring& pattern, const std::wstring& leftPath,
                                 const std::wstring& rightPath);

// Starts the program and does not wait for it.
HRESULT RunExternalCompare(const std::wstring& pattern, const std::wstring& leftPath, const std::wstring& rightPath);

} // namespace diffwindow
