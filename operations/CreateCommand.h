#pragma once
// Add File and New Project: the operation dialog for the project selected in
// the tree, one call on it, then the project's node built again from the
// server so that the new item shows.
#include "operations/OperationDialog.h"
#include "views/ProjectTree.h"

namespace itemcommands {

// `kind` is AddFile or NewProject (a new project's parent is expanded).
void RunCreateCommand(ProjectTree& tree, OperationKind kind);

} // namespace itemcommands
