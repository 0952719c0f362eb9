#pragma once
// The version prompt (204): asks which version of a file to compare the
// selected one with.
#include <windows.h>

namespace itemcommands {

// Asks for a version number other than `selected`, offering the one before
// it; true with `number` set after OK with a number from 1 up.
bool PromptForVersion(HWND owner, long selected, long& number);

} // namespace itemcommands
