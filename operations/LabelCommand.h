#pragma once
// Label: the operation dialog for the item selected in the tree and its
// Label call. The details keep the last activity they read until the node
// is selected again.
#include "views/ProjectTree.h"

namespace itemcommands {

void RunLabelCommand(const ProjectTree& tree);

} // namespace itemcommands
