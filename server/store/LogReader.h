#pragma once
// Reading data\wal: the sound frames that follow a known end, and the search
// for a sound frame past that end (which shows that the frame at the end is
// damaged rather than torn). It reads through a LogSource, so it runs on the
// log file and on a byte buffer alike. What makes a frame sound: FORMAT.md,
// "data\wal".
#include "server/store/Codec.h"

#include <cstdint>
#include <functional>
#include <string>

namespace store {

class Disk;

// Where the log's bytes come from.
class LogSource {
public:
    virtual ~LogSource() = default;
    // The log's size (0 when there is no log).
    virtual std::uint64_t Size() = 0;
    // Up to `length` bytes from `at`: fewer at the end, none when there is no log.
    virtual void Read(std::uint64_t at, std::uint64_t length, Bytes& out) = 0;
};

// The log file on a disk.
class DiskLogSource : public LogSource {
public:
    DiskLogSource(Disk& disk, const std::wstring& path) : disk_(disk), path_(path) {}
    std::uint64_t Size() override;
    void Read(std::uint64_t at, std::uint64_t length, Bytes& out) override;

private:
    Disk& disk_;
    const std::wstring& path_;
};

// Why reading stopped at the frame after the last sound one.
enum class LogStop {
    End,               // the log ends there
    ShortHeader,       // fewer bytes than a frame's header follow
    NotAFrame,         // no magic: a header zeroed after a failed flush, or other bytes
    OtherGeneration,   // a frame of another generation (spent frames a checkpoint did not cut)
    WrongOffset,       // a frame that names another offset than its own
    WrongCommit,       // a frame that is not the next commit
    PastEnd,           // a frame whose length runs past the log's end (torn, or a damaged length)
    BadChecksum,       // a frame that fails its CRC-32 (torn, or damaged)
};

struct LogPosition {
    std::uint64_t end = 0;   // where the last sound frame read ends
    std::uint64_t seq = 0;   // its commit number
};

// The payload of one sound frame; it may throw, which ends the reading.
using FramePayload = std::function<void(const std::uint8_t* payload, std::uint32_t length)>;

// Reads the frames of `generation` from `at.end` on, each carrying the
// commit number after the one before it (the first `at.seq` + 1): hands
// each payload to `apply`, then moves `at` past that frame. Gives why it
// stopped. The log is read in blocks, so a long log costs no buffer of its
// size, and a short or empty one no large buffer.
LogStop ReadFrames(LogSource& log, std::uint32_t generation, LogPosition& at, const FramePayload& apply);

// Whether a sound frame of `generation` whose commit number is above
// `after` begins anywhere from `from` on.
bool SoundFrameFrom(LogSource& log, std::uint32_t generation, std::uint64_t after, std::uint64_t from);

} // namespace store
