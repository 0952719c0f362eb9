// The log's reader on a byte buffer: where it stops and why, frames that
// cross its read blocks, and the search for a sound frame past the end.
#include "server/store/LogFormat.h"
#include "server/store/LogReader.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using store::Bytes;
using store::LogPosition;
using store::LogStop;

namespace {

constexpr std::uint32_t kGeneration = 5;
constexpr std::uint64_t kSeqBefore = 7;   // the frames carry commits 8, 9, 10, ...

class BufferLog : public store::LogSource {
public:
    explicit BufferLog(Bytes bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t Size() override { return bytes_.size(); }
    void Read(std::uint64_t at, std::uint64_t length, Bytes& out) override
    {
        out.clear();
        if (at < bytes_.size())
            out.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes_.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(bytes_.size(), at + length)));
    }

private:
    Bytes bytes_;
};

Bytes Payload(size_t size, std::uint8_t fill)
{
    return Bytes(size, fill);
}

// Appends a sound frame of commit `seq` (of kGeneration unless told) at the log's end.
void Append(Bytes& log, std::uint64_t seq, const Bytes& payload, std::uint32_t generation = kGeneration)
{
    Bytes frame = store::SealFrame(generation, log.size(), seq, payload);
    log.insert(log.end(), frame.begin(), frame.end());
}

struct Read {
    LogStop stop;
    LogPosition at;
    std::vector<Bytes> payloads;
};

Read ReadAll(const Bytes& log, LogPosition from = LogPosition{0, kSeqBefore})
{
    BufferLog source(log);
    Read r{LogStop::End, from, {}};
    r.stop = store::ReadFrames(source, kGeneration, r.at, [&r](const std::uint8_t* p, std::uint32_t n) {
        r.payloads.emplace_back(p, p + n);
    });
    return r;
}

// Three sound frames; the cases then spoil the third.
struct ThreeFrames {
    ThreeFrames()
    {
        Append(log, kSeqBefore + 1, Payload(10, 0xA1));
        Append(log, kSeqBefore + 2, Payload(0, 0));
        third = log.size();
        Append(log, kSeqBefore + 3, Payload(40, 0xC3));
    }
    Bytes log;
    size_t third = 0;
};

TEST(LogReader, ReadsSoundFramesInOrderAndStopsAtTheEnd)
{
    ThreeFrames f;
    Read r = ReadAll(f.log);
    EXPECT_EQ(LogStop::End, r.stop);
    EXPECT_EQ(f.log.size(), r.at.end);
    EXPECT_EQ(kSeqBefore + 3, r.at.seq);
    ASSERT_EQ(3u, r.payloads.size());
    EXPECT_EQ(Payload(10, 0xA1), r.payloads[0]);
    EXPECT_EQ(Payload(0, 0), r.payloads[1]);
    EXPECT_EQ(Payload(40, 0xC3), r.payloads[2]);

    // From where an earlier read ended, only what followed.
    Read later = ReadAll(f.log, LogPosition{f.third, kSeqBefore + 2});
    EXPECT_EQ(LogStop::End, later.stop);
    ASSERT_EQ(1u, later.payloads.size());
    EXPECT_EQ(Payload(40, 0xC3), later.payloads[0]);

    Read empty = ReadAll(Bytes());
    EXPECT_EQ(LogStop::End, empty.stop);
    EXPECT_EQ(0u, empty.at.end);
    EXPECT_EQ(kSeqBefore, empty.at.seq);
    EXPECT_TRUE(empty.payloads.empty());
}

// Each way the frame after the last sound one can fail: reading stops in
// front of it, having handed on the two before it and nothing of it.
TEST(LogReader, StopsInFrontOfTheFirstFrameThatFailsAndSaysWhy)
{
    struct Case {
        const char* name;
        LogStop stop;
        void (*spoil)(Bytes& log, size_t third);
    };
    const Case cases[] = {
        {"cut inside the header", LogStop::ShortHeader, [](Bytes& log, size_t third) { log.resize(third + 20); }},
        {"cut inside the payload", LogStop::PastEnd, [](Bytes& log, size_t) { log.pop_back(); }},
        {"header zeroed after a failed flush", LogStop::NotAFrame,
         [](Bytes& log, size_t third) { std::fill(log.begin() + third, log.begin() + third + 32, std::uint8_t(0)); }},
        {"payload byte changed", LogStop::BadChecksum, [](Bytes& log, size_t) { log.back() ^= 0x01; }},
        {"length claims more than the log holds", LogStop::PastEnd, [](Bytes& log, size_t third) { log[third + 27] = 0x7F; }},
        {"length changed within the log", LogStop::BadChecksum,
         [](Bytes& log, size_t third) {
             log[third + 24] -= 1;   // the frame reads one byte short of its payload
         }},
        {"frame of a spent generation", LogStop::OtherGeneration,
         [](Bytes& log, size_t third) {
             log.resize(third);
             Append(log, kSeqBefore + 3, Payload(40, 0xC3), kGeneration - 1);
         }},
        {"frame that names another offset", LogStop::WrongOffset,
         [](Bytes& log, size_t third) {
             log.resize(third);
             Bytes moved = store::SealFrame(kGeneration, third + 8, kSeqBefore + 3, Payload(40, 0xC3));
             log.insert(log.end(), moved.begin(), moved.end());
         }},
        {"frame that skips a commit", LogStop::WrongCommit,
         [](Bytes& log, size_t third) {
             log.resize(third);
             Append(log, kSeqBefore + 4, Payload(40, 0xC3));
         }},
        {"frame that repeats a commit", LogStop::WrongCommit,
         [](Bytes& log, size_t third) {
             log.resize(third);
             Append(log, kSeqBefore + 2, Payload(40, 0xC3));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThreeFrames f;
        c.spoil(f.log, f.third);
        Read r = ReadAll(f.log);
        EXPECT_EQ(c.stop, r.stop);
        EXPECT_EQ(f.third, r.at.end);
        EXPECT_EQ(kSeqBefore + 2, r.at.seq);
        EXPECT_EQ(2u, r.payloads.size());
    }
}

// The log is read in blocks of 4 MB: frames that cross a block's end, and
// one longer than a block, read whole.
TEST(LogReader, FramesAcrossAndBeyondItsReadBlocksReadWhole)
{
    Bytes log;
    const size_t sizes[] = {3u << 20, 2u << 20, 100, 5u << 20, 7};
    for (size_t i = 0; i < 5; ++i)
        Append(log, kSeqBefore + 1 + i, Payload(sizes[i], static_cast<std::uint8_t>(i + 1)));
    Read r = ReadAll(log);
    EXPECT_EQ(LogStop::End, r.stop);
    EXPECT_EQ(log.size(), r.at.end);
    ASSERT_EQ(5u, r.payloads.size());
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(Payload(sizes[i], static_cast<std::uint8_t>(i + 1)), r.payloads[i]) << i;

    // Torn inside the long frame: the two before the long one count.
    log.resize(log.size() - 7 - 32 - 1000);
    Read torn = ReadAll(log);
    EXPECT_EQ(LogStop::PastEnd, torn.stop);
    EXPECT_EQ(3u, torn.payloads.size());
    EXPECT_EQ(kSeqBefore + 3, torn.at.seq);
}

// A payload that fails (a malformed entry) ends the reading with its error;
// the position stays in front of that frame.
TEST(LogReader, AFailingPayloadEndsTheReadingInFrontOfItsFrame)
{
    ThreeFrames f;
    BufferLog source(f.log);
    LogPosition at{0, kSeqBefore};
    int seen = 0;
    EXPECT_THROW(store::ReadFrames(source, kGeneration, at,
                                   [&seen](const std::uint8_t*, std::uint32_t n) {
                                       if (n == 40)
                                           throw std::runtime_error("malformed");
                                       ++seen;
                                   }),
                 std::runtime_error);
    EXPECT_EQ(2, seen);
    EXPECT_EQ(f.third, at.end);
    EXPECT_EQ(kSeqBefore + 2, at.seq);
}

// A sound frame past the end shows that the frame at the end is damaged, not
// torn; spent frames, commits already read and torn tails show nothing.
TEST(LogReader, FindsASoundFramePastTheEndWhereverItBegins)
{
    ThreeFrames f;
    BufferLog whole(f.log);
    EXPECT_FALSE(store::SoundFrameFrom(whole, kGeneration, kSeqBefore + 3, f.log.size()));
    // The second frame (a header alone) fails its checksum: the third, sound,
    // lies past where the reading ends.
    Bytes damaged = f.log;
    const size_t second = f.third - store::kFrameHeaderSize;
    damaged[second + 30] ^= 0x10;
    BufferLog d(damaged);
    EXPECT_TRUE(store::SoundFrameFrom(d, kGeneration, kSeqBefore + 1, second));
    // ... but not when its commit was read already, or it is of another generation.
    EXPECT_FALSE(store::SoundFrameFrom(d, kGeneration, kSeqBefore + 3, second));
    EXPECT_FALSE(store::SoundFrameFrom(d, kGeneration + 1, kSeqBefore + 1, second));
    // A torn tail alone is no sound frame.
    Bytes torn = f.log;
    torn.pop_back();
    BufferLog t(torn);
    EXPECT_FALSE(store::SoundFrameFrom(t, kGeneration, kSeqBefore + 2, f.third));

    // A sound frame whose header begins in the last bytes of a 4 MB read
    // block, after bytes that are no frame.
    const size_t blockEdge = (4u << 20) - 10;
    Bytes far(blockEdge, 0x5A);
    Append(far, kSeqBefore + 9, Payload(64, 0x77));
    BufferLog farLog(far);
    EXPECT_TRUE(store::SoundFrameFrom(farLog, kGeneration, kSeqBefore + 1, 0));
    far.back() ^= 0x01;
    BufferLog farDamaged(far);
    EXPECT_FALSE(store::SoundFrameFrom(farDamaged, kGeneration, kSeqBefore + 1, 0));
}

} // namespace
