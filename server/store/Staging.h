#pragma once
// Large contents go to their blob file on their own, before the frame that
// names them, through data\staging: each is written and flushed there, then
// renamed into data\blobs, so a blob file is only ever there whole. Smaller
// contents travel in the frame. A content read from a local file is written
// there part by part as it is read, so that it is never held whole. Only the
// lock's holder stages.
#include "server/store/Codec.h"
#include "server/store/Disk.h"
#include "server/store/DurableFolders.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace store {

// Contents above this many bytes are staged; the others travel in the frame.
constexpr size_t kLargeBlob = 64 * 1024;
// A content read in parts is written and hashed this many bytes at a time.
constexpr size_t kStagedPart = 1 << 20;

// Deletes whatever is in the staging folder `staging` (left by a writer that
// failed or died). Housekeeping: a failure here fails nothing.
void ClearStaging(Disk& disk, const std::wstring& staging);

// Where a content read part by part comes from: fills `buffer` (`room`
// bytes) and gives how many it put there, 0 at the end.
using ContentReader = std::function<size_t(std::uint8_t* buffer, size_t room)>;

// Writes a content to `temporary` (in the staging folder) as `read` reads
// it, after `head` (what was read of it already), hashing each part once as
// it passes, and flushes it. Past its first part the hashing runs on a
// thread of its own, beside the reading and writing of the next part. Gives
// its SHA-256 and sets `size`. On any failure, the reading's too, deletes
// the file again and throws.
Bytes StageInParts(Disk& disk, const std::wstring& temporary, const Bytes& head, const ContentReader& read,
                   std::uint64_t& size);

// Whether two files of `size` bytes hold the same bytes (false when either
// is missing or shorter), compared part by part.
bool SameContent(Disk& disk, const std::wstring& a, const std::wstring& b, std::uint64_t size);

// Renames into place each content of `staged` (a blob path relative to
// `dataFolder` -> its flushed file in the staging folder), stages and
// renames each content of `blobs` above kLargeBlob, and flushes the folders
// that gained them. `stagingCleared`: the change cleared the staging folder
// before it staged its first content in parts (else it is cleared here).
// `written` gets every file made, so that the caller can delete them again.
void WriteLargeBlobs(Disk& disk, const std::wstring& dataFolder, const std::map<std::wstring, Bytes>& blobs,
                     const std::map<std::wstring, std::wstring>& staged, bool stagingCleared, DurableFolders& folders,
                     std::vector<std::wstring>& written);

} // namespace store
