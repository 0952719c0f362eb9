// The frame loop of the log and the search for a sound frame past its end.
#include "server/store/LogReader.h"
#include "server/store/Disk.h"
#include "server/store/LogFormat.h"

#include <algorithm>

namespace store {

namespace {

constexpr size_t kReadBlock = 4u << 20;   // the log is read in pieces of at most this

// Whether a sound frame of `generation` with a commit number above `after`
// begins at `at`, whose first kFrameHeaderSize bytes are at `header`.
bool SoundFrameAt(LogSource& log, std::uint64_t size, std::uint32_t generation, std::uint64_t after, std::uint64_t at,
                  const std::uint8_t* header)
{
    FrameHeader h;
    if (!DecodeFrameHeader(header, h) || h.generation != generation || h.offset != at || h.seq <= after)
        return false;
    std::uint32_t length = h.length;
    if (size < at + kFrameHeaderSize || size - at - kFrameHeaderSize < length)
        return false;
    Bytes frame;
    log.Read(at, kFrameHeaderSize + std::uint64_t(length), frame);
    if (frame.size() != kFrameHeaderSize + std::uint64_t(length))
        return false;
    return FrameChecksum(frame.data(), frame.data() + kFrameHeaderSize, length) == h.crc;
}

} // namespace

std::uint64_t DiskLogSource::Size()
{
    std::uint64_t size = 0;
    if (!disk_.FileSize(path_, size))
        size = 0;
    return size;
}

void DiskLogSource::Read(std::uint64_t at, std::uint64_t length, Bytes& out)
{
    if (!disk_.ReadRange(path_, at, length, out))
        out.clear();
}

LogStop ReadFrames(LogSource& log, std::uint32_t generation, LogPosition& at, const FramePayload& apply)
{
    // The caller holds the lock, which keeps the log's size still; reads ask
    // for no more than it holds.
    const std::uint64_t size = log.Size();
    Bytes block;
    std::uint64_t blockAt = at.end;
    size_t pos = 0;
    for (;;) {
        if (block.size() - pos < kFrameHeaderSize) {
            blockAt += pos;
            pos = 0;
            block.clear();
            if (size < blockAt + kFrameHeaderSize)
                return size == blockAt ? LogStop::End : LogStop::ShortHeader;
            log.Read(blockAt, std::min<std::uint64_t>(size - blockAt, kReadBlock), block);
            if (block.size() < kFrameHeaderSize)
                return LogStop::ShortHeader;
        }
        const std::uint8_t* h = block.data() + pos;
        const std::uint64_t frameAt = blockAt + pos;
        FrameHeader header;
        if (!DecodeFrameHeader(h, header))
            return LogStop::NotAFrame;
        if (header.generation != generation)
            return LogStop::OtherGeneration;
        if (header.offset != frameAt)
            return LogStop::WrongOffset;
        if (header.seq != at.seq + 1)
            return LogStop::WrongCommit;
        const std::uint32_t length = header.length;
        if (block.size() - pos - kFrameHeaderSize < length) {
            // A frame longer than what was read: read it whole, when the log
            // holds that much (a damaged or torn length claims more).
            if (size < frameAt + kFrameHeaderSize || size - frameAt - kFrameHeaderSize < length)
                return LogStop::PastEnd;
            Bytes whole;
            log.Read(frameAt, kFrameHeaderSize + std::uint64_t(length), whole);
            if (whole.size() != kFrameHeaderSize + std::uint64_t(length))
                return LogStop::PastEnd;
            block.swap(whole);
            blockAt = frameAt;
            pos = 0;
            h = block.data();
        }
        if (FrameChecksum(h, h + kFrameHeaderSize, length) != header.crc)
            return LogStop::BadChecksum;
        apply(h + kFrameHeaderSize, length);
        at.seq += 1;
        at.end = frameAt + kFrameHeaderSize + length;
        pos += kFrameHeaderSize + length;
    }
}

bool SoundFrameFrom(LogSource& log, std::uint32_t generation, std::uint64_t after, std::uint64_t from)
{
    const std::uint64_t size = log.Size();
    if (size < from + kFrameHeaderSize)
        return false;
    Bytes block;
    for (std::uint64_t blockAt = from; blockAt + kFrameHeaderSize <= size; blockAt += kReadBlock) {
        // Each block and the header of a frame that begins in its last bytes.
        log.Read(blockAt, std::min<std::uint64_t>(size - blockAt, kReadBlock + kFrameHeaderSize), block);
        for (size_t i = 0; i + kFrameHeaderSize <= block.size() && i < kReadBlock; ++i) {
            if (block[i] == kFrameMagic[0] && SoundFrameAt(log, size, generation, after, blockAt + i, block.data() + i))
                return true;
        }
    }
    return false;
}

} // namespace store
