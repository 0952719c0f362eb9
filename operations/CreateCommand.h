#pragma once
// Add File and New Project: the operation dialog for the project selected in
// the tree, then the server's calls on it, then the project's children read
// again in place so that the new items show. Add File adds each file the
// item field names with its own call (FileAdd); New Project is one call.
#include "operations/OperationDialog.h"
#include "views/ProjectTree.h"

namespace itemcommands {

// `kind` is AddFile or NewProject (a new project's parent is expanded).
void RunCreateCommand(ProjectTree& tree, OperationKind kind);

} // namespace itemcommands
