#pragma once
// Check Out, Undo Check Out and Check In: the operation dialog for the item
// selected in the tree, one call on it, then its node's pictures and the
// details read afresh. A project goes file by file (operations/ProjectBatch)
// and reports what was refused or not run.
#include <functional>
#include "operations/OperationDialog.h"
#include "views/DetailsPanel.h"
#include "views/ProjectTree.h"

namespace itemcommands {

// Shows the differences of a file's local copy from its latest version,
// owned by the window given.
using ShowFileDifferences = std::function<void(IVSSItem& file, HWND owner)>;

// `kind` is CheckOut, UndoCheckOut or CheckIn; any other does nothing. A
// check-in offers `userName`'s check-out comment and, with `differences`,
// a Differences... button.
void RunCheckoutCommand(ProjectTree& tree, DetailsPanel& details, OperationKind kind,
                        const tk::String& userName = tk::String(), const ShowFileDifferences& differences = nullptr);

} // namespace itemcommands
