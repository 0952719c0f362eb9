// Encoding and decoding of the log's frames.
#include "server/store/LogFormat.h"
#include "server/store/Crypto.h"

#include <algorithm>

namespace store {

namespace {

constexpr size_t kChecked = 28;   // the header's bytes before its checksum

} // namespace

bool DecodeFrameHeader(const std::uint8_t* p, FrameHeader& header)
{
    if (!std::equal(kFrameMagic, kFrameMagic + 4, p))
        return false;
    header.generation = Get32(p + 4);
    header.offset = Get64(p + 8);
    header.seq = Get64(p + 16);
    header.length = Get32(p + 24);
    header.crc = Get32(p + 28);
    return true;
}

std::uint32_t FrameChecksum(const std::uint8_t* header, const std::uint8_t* payload, std::uint32_t length)
{
    return Crc32Continue(Crc32(header, kChecked), payload, length);
}

Bytes SealFrame(std::uint32_t generation, std::uint64_t offset, std::uint64_t seq, const Bytes& payload)
{
    Encoder f;
    f.Raw(kFrameMagic, 4);
    f.U32(generation);
    f.U64(offset);
    f.U64(seq);
    f.U32(static_cast<std::uint32_t>(payload.size()));
    f.U32(Crc32Continue(Crc32(f.Data().data(), kChecked), payload.data(), payload.size()));
    f.Raw(payload.data(), payload.size());
    return std::move(f.Data());
}

void EncodeEntryCount(Encoder& payload, std::uint32_t count)
{
    payload.U32(count);
}

void EncodeFrameEntry(Encoder& payload, FrameEntryKind kind, const std::wstring& path, std::uint64_t offset,
                      const Bytes& bytes)
{
    payload.U8(static_cast<std::uint8_t>(kind));
    payload.Str(path);
    payload.U64(offset);
    payload.Blob(bytes);
}

std::uint32_t DecodeEntryCount(Decoder& payload)
{
    return payload.Count(kFrameEntryMinSize);
}

FrameEntry DecodeFrameEntry(Decoder& payload)
{
    FrameEntry e;
    e.kind = static_cast<FrameEntryKind>(payload.U8());
    e.path = payload.Str();
    e.offset = payload.U64();
    e.bytes = payload.Blob();
    return e;
}

} // namespace store
