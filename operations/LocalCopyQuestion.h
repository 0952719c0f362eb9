#pragma once
// The question a check out asks when the server refused it because a
// writable local copy differs: replace that copy, keep it, or give up. A
// task dialog with one button an answer, titled "Korvane"; the server's
// description says which copy.
#include <windows.h>
#include "toolkit/String.h"

// Button ids of the question.
#define IDC_LOCALCOPY_REPLACE 1101
#define IDC_LOCALCOPY_KEEP    1102

enum class LocalCopyAnswer { Replace, Keep, Cancel };

// The text of the check box the question has during a check out of several files.
extern const wchar_t kLocalCopyForTheRestText[];

// Asks it, owned by the active window. False when the question cannot be
// shown (the caller then reports the refusal as it is); `answer` holds the
// choice otherwise, Cancel also for Esc and the close box.
bool AskAboutLocalCopy(const tk::String& description, LocalCopyAnswer& answer);

// The same for one file of several, owned by `owner` (the active window when
// null), with the check box kLocalCopyForTheRestText when `filesAfter` (other
// files come after this one): `forTheRest` tells whether it was ticked.
bool AskAboutLocalCopyOfSeveral(HWND owner, const tk::String& description, bool filesAfter, LocalCopyAnswer& answer,
                                bool& forTheRest);
