#pragma once
// The item field of Add File names one local file, as typed or chosen, or
// several, each in double quotes and separated by spaces, the way the
// system's file dialog writes a choice of several files:
//
//   C:\work\My Files\a b.txt           one file, taken exactly as it stands
//   "C:\work\a.txt" "C:\work\b.txt"    two files
//
// A path never holds a double quote, so a text is a list only when it is
// made of quoted paths alone; anything else is one path, sent to the server
// as typed (which decides, as before).
#include <vector>
#include "toolkit/String.h"

namespace itemcommands {

// The paths the field names, in its order; one (maybe empty) at least.
std::vector<tk::String> PathsToAdd(const tk::String& itemText);

// The field's text for `paths`: the one path as it is, several quoted.
tk::String AddPathsText(const std::vector<tk::String>& paths);

} // namespace itemcommands
