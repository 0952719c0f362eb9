#pragma once
// The checkpoint: every logical file written into its base file and made
// durable, then a new data\meta of the next generation renamed into place,
// which spends the log's frames. Cut short anywhere it leaves the same
// logical files (the order and why it is safe: server/README.md, "A change,
// in order", step 5).
#include "server/store/Disk.h"
#include "server/store/DurableFolders.h"
#include "server/store/LogicalFiles.h"
#include "server/store/Records.h"

#include <string>

namespace store {

// Writes the files of `files` but data\meta into the store in `dataFolder`,
// publishes `next`'s generation in `counter` and switches data\meta to
// `next`. Throws on the first failure; a chunk file that fails its checks
// is never written over.
void WriteCheckpoint(Disk& disk, const std::wstring& dataFolder, const LogicalFiles& files, DurableFolders& folders,
                     SharedCounter& counter, const MetaRecord& next);

} // namespace store
