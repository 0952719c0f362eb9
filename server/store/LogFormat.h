#pragma once
// The frames of data\wal: the one place that knows their bytes (FORMAT.md,
// "data\wal", describes them). The log's writer, its reader and the tests
// all encode and decode through here.
#include "server/store/Codec.h"
#include "server/store/Records.h"

#include <cstdint>
#include <string>

namespace store {

// A frame is a header of kFrameHeaderSize bytes and a payload of entries.
constexpr std::uint8_t kFrameMagic[4] = {'K', 'V', 'F', '2'};
constexpr size_t kFrameHeaderSize = 32;

struct FrameHeader {
    std::uint32_t generation = 0;   // at 4: the generation of data\meta the frame belongs to
    std::uint64_t offset = 0;       // at 8: where the frame begins in the log
    std::uint64_t seq = 0;          // at 16: its commit number
    std::uint32_t length = 0;       // at 24: the payload's size
    std::uint32_t crc = 0;          // at 28: CRC-32 of the header's first 28 bytes and the payload
};

// Reads the header at `p` (kFrameHeaderSize bytes); false when they do not
// begin with the magic.
bool DecodeFrameHeader(const std::uint8_t* p, FrameHeader& header);
// The CRC-32 the header at `header` must carry for this payload.
std::uint32_t FrameChecksum(const std::uint8_t* header, const std::uint8_t* payload, std::uint32_t length);
// Header and payload, the header's length and checksum taken from the payload.
Bytes SealFrame(std::uint32_t generation, std::uint64_t offset, std::uint64_t seq, const Bytes& payload);

// The payload: the number of entries, then each entry.
enum class FrameEntryKind : std::uint8_t {
    Whole = 1,     // the bytes are the whole file
    WriteAt = 2,   // the bytes at `offset`; the file ends after them
    Record = 3,    // one item record of a chunk file; `offset` is its id
    ChildAdded = 4,   // a child added to a project's record in a chunk file; `offset` is the project's id
};
constexpr size_t kFrameEntryMinSize = 17;   // kind, empty path, offset, empty bytes

struct FrameEntry {
    FrameEntryKind kind = FrameEntryKind::Whole;   // as read: not checked against the kinds above
    std::wstring path;                             // relative to data\, as read
    std::uint64_t offset = 0;
    Bytes bytes;
};

// The bytes of a ChildAdded entry: the child the project lists now, and its
// number of versions and length of history with the version that says so.
struct ChildAddition {
    std::uint32_t versions = 0;
    std::uint64_t logBytes = 0;
    ChildEntry child;
};
Bytes EncodeChildAddition(const ChildAddition& a);
// Throws Damaged naming `where` when the bytes are malformed or the child's
// id or name is one no item may have.
ChildAddition DecodeChildAddition(const Bytes& bytes, const std::wstring& where);
// Lays the addition over the project's record, unless the record has it
// already (its version count is the addition's or past it, and it lists the
// child): laying it twice gives the same record. Throws Damaged naming
// `where` when the record is no project, lists the child's name already, or
// the version does not follow its last; or has the version without the child.
void ApplyChildAddition(ItemRecord& project, const ChildAddition& a, const std::wstring& where);

void EncodeEntryCount(Encoder& payload, std::uint32_t count);
void EncodeFrameEntry(Encoder& payload, FrameEntryKind kind, const std::wstring& path, std::uint64_t offset,
                      const Bytes& bytes);
// Throws Damaged (naming the decoder's file) when the payload is too short.
std::uint32_t DecodeEntryCount(Decoder& payload);
FrameEntry DecodeFrameEntry(Decoder& payload);

} // namespace store
