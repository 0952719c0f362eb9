// Framing a commit and appending it to the log.
#include "server/store/LogWriter.h"
#include "server/store/Disk.h"

namespace store {

// Builds a commit's frame in memory, the entry count first and then the entries in the order
// given, and makes it durable at a given offset of the log. EncodeFrame touches no disk, and
// AppendFrame does not look into the bytes it writes.
Bytes EncodeFrame(std::uint32_t generation, std::uint64_t offset, std::uint64_t seq, const std::vector<FrameWrite>& entries)
{
    Encoder p;
    EncodeEntryCount(p, static_cast<std::uint32_t>(entries.size()));
    for (const FrameWrite& e : entries)
        EncodeFrameEntry(p, e.kind, *e.path, e.offset, *e.bytes);
    return SealFrame(generation, offset, seq, p.Data());
}

void AppendFrame(Disk& disk, const std::wstring& wal, const std::wstring& folder, std::uint64_t offset, const Bytes& frame)
{
    // Asked before the write, since afterwards the file is there either way.
    bool created = offset == 0 && !disk.IsFile(wal);   // a log with commits is there
    try {
        disk.WriteAt(wal, offset, frame.data(), frame.size());
        disk.FlushFile(wal);
        if (created)
            disk.FlushFolder(folder);
    } catch (const StoreError&) {
        try {
            Bytes zeros(kFrameHeaderSize, 0);
            disk.WriteAt(wal, offset, zeros.data(), zeros.size());
            disk.FlushFile(wal);
        } catch (const StoreError&) {
        }
        // Rethrows the first failure; one from the zeroing above is swallowed so that it cannot
        // take its place.
        throw;
    }
}

} // namespace store
