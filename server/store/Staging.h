#pragma once
// Large contents go to their blob file on their own, before the frame that
// names them, through data\staging: each is written and flushed there, then
// renamed into data\blobs, so a blob file is only ever there whole. Smaller
// contents travel in the frame. Only the lock's holder stages.
#include "server/store/Codec.h"
#include "server/store/DurableFolders.h"

#include <map>
#include <string>
#include <vector>

namespace store {

class Disk;

// Contents above this many bytes are staged; the others travel in the frame.
constexpr size_t kLargeBlob = 64 * 1024;

// Deletes whatever is in the staging folder `staging` (left by a writer that
// failed or died). Housekeeping: a failure here fails nothing.
void ClearStaging(Disk& disk, const std::wstring& staging);

// Stages and renames into place each content of `blobs` (by path relative to
// `dataFolder`) above kLargeBlob, and flushes the folders that gained them.
// `written` gets every file made, so that the caller can delete them again.
void WriteLargeBlobs(Disk& disk, const std::wstring& dataFolder, const std::map<std::wstring, Bytes>& blobs,
                     DurableFolders& folders, std::vector<std::wstring>& written);

} // namespace store
