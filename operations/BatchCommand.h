#pragma once
// One item command on several files at once: one operation dialog, so one
// comment and one set of options for all of them, then one call per file.
// Every call's outcome is kept with the server's own description of a
// refusal, taken right after that call, so the report can say which files
// were refused and why.
#include <string>
#include <vector>
#include "operations/OperationDialog.h"
#include "toolkit/Com.h"
#include "sourcesafe.h"

namespace batch {

struct BatchItem {
    tk::ComPtr<IVSSItem> item;
    std::wstring name;     // "a.txt"
    std::wstring folder;   // "$/Web"
};

struct BatchResult {
    std::wstring name;
    std::wstring folder;
    bool succeeded = false;
    bool stopped = false;  // not run: the user stopped the command before it
    std::wstring reason;   // a refusal's description, or the plain failure text
};

// What the dialog's item field says for several files: their names, the
// first three when there are more, and how many ("a.txt, b.txt (2 files)").
std::wstring NamesText(const std::vector<BatchItem>& items);

// The command's name in a report's title ("Check In").
const wchar_t* CommandName(OperationKind kind);

// Runs `kind` (CheckOut, UndoCheckOut, CheckIn, Label or Get, which gets the
// latest version of each file into its working folder) on every item, in
// order, after one dialog. Gives false, with nothing run, when the dialog is
// cancelled or `items` is empty; otherwise one result per item.
bool RunBatch(OperationKind kind, const std::vector<BatchItem>& items, std::vector<BatchResult>& results);

} // namespace batch
