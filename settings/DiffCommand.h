#pragma once
// The external compare program: a command line with %1 and %2 for the two
// files, kept as the value "DiffCommand" beside "LastProject". Empty when
// none is set; Show Differences then uses Korvane's own window.
#include <string>

extern const wchar_t kDiffCommandSetting[];

std::wstring ReadDiffCommand();
