#pragma once
// Pieces the item commands share: judging a changing call, the local path it
// is given, the node pictures after it, and the get.
#include <windows.h>
#include <commctrl.h>
#include "toolkit/Com.h"
#include "toolkit/String.h"
#include "sourcesafe.h"

class VssOutcome;

namespace itemcommands {

// The server's status for a check out or get refused because it would
// overwrite a writable local copy that differs (server/README.md).
constexpr HRESULT kWritableCopyRefused = static_cast<HRESULT>(0x8004D60CL);
// The flags that answer it: VSSFLAG_REPREPLACE and VSSFLAG_REPSKIP.
constexpr long kReplaceLocalCopy = 0x00000200L;
constexpr long kKeepLocalCopy = 0x00000400L;

// Shown when a changing call fails without leaving a description.
extern const wchar_t kFailedText[];

// Judges a changing call by its outcome (VssCall): gives true for a success.
// An error object the call left is a failure, shown as the server's
// description; a failure status without one gets the plain failure text.
bool Succeeded(const VssOutcome& outcome);

// Reports a call that failed whatever its status said: its description, or
// the plain failure text.
void ReportFailure(const VssOutcome& outcome);

// The item's local path for a call, or an absent string when the server
// delivers none. The status is not examined; an error object is dropped.
tk::BStr LocalSpecOf(IVSSItem& item);

// Sets the node's pictures from the item's type and check-out state, read
// afresh: project 0/1, checked-out file 3/3, file 2/2. When either cannot be
// read, `fallbackPicture` is used for both.
void ShowNodePictures(HWND tree, HTREEITEM node, IVSSItem& item, int fallbackPicture);

// The item's Get into `local` with `flags`, under the wait cursor; a failure
// is reported as by Succeeded. Gives true when Get gave S_OK.
bool GetInto(IVSSItem& item, const tk::String& local, long flags);

// A Get's target as typed, with a relative one taken against the item's
// working folder (a project's local path, a file's folder) instead of the
// process's current folder. An absolute or empty target, and any target
// when the item gives no local path, stay as typed.
tk::String AgainstWorkingFolder(IVSSItem& item, const tk::String& target);

// The comment of `user`'s check-out of the file (names compared ignoring
// case), or empty when there is none or it cannot be read; an error object
// is dropped.
tk::String CheckoutCommentOf(IVSSItem& item, const tk::String& user);

// What a Get of the latest version adds to the ticked flags: into every
// sub-project for a project (VSSFLAG_RECURSYES), nothing for anything else,
// nor when the type cannot be read.
long LatestGetFlags(IVSSItem& item);

} // namespace itemcommands
