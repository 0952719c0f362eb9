#pragma once
// Appending a commit to data\wal: its entries framed (LogFormat.h), the
// frame written at the log's end and flushed, which is the commit.
#include "server/store/Codec.h"
#include "server/store/LogFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace store {

class Disk;

// One entry of a frame, by reference to what it writes.
struct FrameWrite {
    FrameEntryKind kind;
    const std::wstring* path;   // relative to the data folder
    std::uint64_t offset;
    const Bytes* bytes;
};

// The frame of commit `seq` that begins at `offset` in a log of `generation`.
Bytes EncodeFrame(std::uint32_t generation, std::uint64_t offset, std::uint64_t seq, const std::vector<FrameWrite>& entries);

// Writes `frame` at `offset`, the log's end, and flushes it (and `folder`
// when that made the log). When the write or a flush fails, the frame may
// still be whole in the system's cache: its header is overwritten with zeros
// and flushed, so that nobody takes it for committed, and the failure is
// thrown.
void AppendFrame(Disk& disk, const std::wstring& wal, const std::wstring& folder, std::uint64_t offset, const Bytes& frame);

} // namespace store
