#pragma once
// Check Out, Undo Check Out and Check In: the operation dialog for the item
// selected in the tree, one call on it, then its node's pictures and the
// details read afresh.
#include "operations/OperationDialog.h"
#include "views/DetailsPanel.h"
#include "views/ProjectTree.h"

namespace itemcommands {

// `kind` is CheckOut, UndoCheckOut or CheckIn; any other does nothing. A
// check-in offers `userName`'s check-out comment.
void RunCheckoutCommand(ProjectTree& tree, DetailsPanel& details, OperationKind kind,
                        const tk::String& userName = tk::String());

} // namespace itemcommands
