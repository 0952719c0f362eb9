#pragma once
// One item command on several files at once: one operation dialog, so one
// comment and one set of options for all of them, then one call per file
// through a LongCommand on the window the command runs from, so that window
// and the main window answer between files and Cancel stops before the next
// file. Every call's outcome is kept with the server's own description of a
// refusal, taken right after that call, so the report can say which files
// were refused and why, and which were not run.
#include <windows.h>
#include <string>
#include <vector>
#include "operations/LongCommand.h"
#include "operations/OperationDialog.h"
#include "toolkit/Com.h"
#include "sourcesafe.h"

namespace batch {

struct BatchItem {
    tk::ComPtr<IVSSItem> item;
    std::wstring name;     // "a.txt"
    std::wstring folder;   // "$/Web"
    std::wstring local;    // the path the call is given; empty: the file's own, read just before its call
};

struct BatchResult {
    std::wstring name;
    std::wstring folder;
    bool succeeded = false;
    bool stopped = false;  // not run: the user stopped the command before it
    std::wstring reason;   // a refusal's description, or the plain failure text
};

// What the dialog gave, for every file's call.
struct BatchValues {
    std::wstring text;      // the label
    std::wstring comment;
    long flags = 0;
};

struct BatchRun {
    std::vector<BatchResult> results;   // one per file, in order
    bool closing = false;               // a window is to close once it ended: nothing more is shown
};

// What the dialog's item field says for several files: their names, the
// first three when there are more, and how many ("a.txt, b.txt (2 files)").
std::wstring NamesText(const std::vector<BatchItem>& items);

// The command's name in a report's title ("Check In").
const wchar_t* CommandName(OperationKind kind);

// Runs `kind` (CheckOut, UndoCheckOut, CheckIn, Label or Get, which gets the
// latest version of each file into its working folder) on every item, in
// order, after one dialog, from `owner`. Gives false, with nothing run, when
// the dialog is cancelled or `items` is empty; otherwise `run` holds one
// result per item.
bool RunBatch(HWND owner, OperationKind kind, const std::vector<BatchItem>& items, BatchRun& run);

// The same without the dialog: a LongCommand on `owner` titled after the
// command and the names.
void RunOnItems(HWND owner, OperationKind kind, const std::vector<BatchItem>& items, const BatchValues& values,
                BatchRun& run);

// How the runner shows `kind` on several files: with the bytes of the copies
// read or written, but for Label, which moves no content.
const LongCommand::Kind& KindOf(OperationKind kind);

// The calls alone, under a command already running: sets its total, and
// from the first file it does not reach on, every result is stopped. A check
// out the server refuses for a writable copy that differs asks, over the
// progress window, what to do with that copy, unless VSSFLAG_REPREPLACE or
// VSSFLAG_REPSKIP is in `values.flags`: Replace or Keep calls that file again
// with the flag, kept for the later such files when "Do the same for the
// other files" (offered while files follow) was ticked; Cancel stops the
// command at that file, as the progress window's Cancel would.
void RunEach(LongCommand& command, OperationKind kind, const std::vector<BatchItem>& items,
             const BatchValues& values, std::vector<BatchResult>& results);

} // namespace batch
