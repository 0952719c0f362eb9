#pragma once
// A new, empty store: meta, users and the root project with its history.
// Every file and folder is flushed before data\meta is written, last: its
// presence is what makes the folder a store.
#include "server/store/Disk.h"
#include "server/store/Records.h"

#include <string>

namespace store {

// Lays out the store in `dataFolder` (full path), which may not exist yet.
void CreateStore(Disk& disk, const std::wstring& dataFolder, const MetaRecord& meta, const UserTable& users,
                 const ItemRecord& root, const VersionRecord& rootCreated);

} // namespace store
