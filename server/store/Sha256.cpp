// SHA-256: parts gathered into 64-byte blocks, the padding, and the choice
// of block code.
#include "server/store/Sha256.h"
#include "server/store/Sha256Blocks.h"

#include <cstring>
#include <stdexcept>

namespace store {

namespace {

// Hashes bytes handed over in pieces of any size. Add compresses whole blocks straight from the
// caller's memory and keeps only the remainder in pending_; Finish pads that remainder, compresses
// it and writes the state out as the digest. The constructor picks the block code once, and Start
// resets everything else, so one stream can hash several contents in turn.
constexpr size_t kBlock = 64;

bool ShaInstructionsHere()
{
    static const bool here = CpuHasShaInstructions();   // the CPU does not change; CPUID is dear in a VM
    return here;
}

} // namespace

bool Sha256CodeAvailable(Sha256Code code)
{
    return code != Sha256Code::ShaInstructions || ShaInstructionsHere();
}

Sha256Stream::Sha256Stream() : Sha256Stream(Sha256Code::Fastest) {}

Sha256Stream::Sha256Stream(Sha256Code code)
{
    switch (code) {
    case Sha256Code::Fastest:
        blocks_ = ShaInstructionsHere() ? Sha256BlocksShaInstructions : Sha256BlocksPortable;
        break;
    case Sha256Code::Portable:
        blocks_ = Sha256BlocksPortable;
        break;
    case Sha256Code::ShaInstructions:
        // Refused here, before Add or Finish could run instructions the CPU lacks.
        if (!ShaInstructionsHere())
            throw std::invalid_argument("This CPU has no SHA instructions.");
        blocks_ = Sha256BlocksShaInstructions;
        break;
    }
    Start();
}

void Sha256Stream::Start()
{
    static const std::uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(state_, initial, sizeof(state_));
    pendingSize_ = 0;
    total_ = 0;
}

void Sha256Stream::Add(const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return;   // `data` may be null
    // Counted before the top-up below reduces size, since the padding needs the full length.
    total_ += size;
    if (pendingSize_ > 0) {
        // Fills the partial block first: with 60 bytes pending and 10 added, take is 4, that block
        // is compressed and 6 bytes are left for the code below.
        const size_t take = size < kBlock - pendingSize_ ? size : kBlock - pendingSize_;
        std::memcpy(pending_ + pendingSize_, data, take);
        pendingSize_ += take;
        data += take;
        size -= take;
        if (pendingSize_ < kBlock)
            return;
        blocks_(state_, pending_, 1);
        pendingSize_ = 0;
    }
    const size_t whole = size / kBlock;
    if (whole > 0)
        blocks_(state_, data, whole);
    // Stays below 64 between calls, so Finish has room for the 0x80 byte.
    pendingSize_ = size - whole * kBlock;
    if (pendingSize_ > 0)
        std::memcpy(pending_, data + whole * kBlock, pendingSize_);
}

Bytes Sha256Stream::Finish()
{
    // 0x80, zeros up to 8 bytes before a block's end, the length in bits
    // (big-endian): one block more, or two when fewer than 9 bytes are left.
    const std::uint64_t bits = total_ * 8;
    std::uint8_t tail[2 * kBlock] = {};
    std::memcpy(tail, pending_, pendingSize_);
    tail[pendingSize_] = 0x80;
    // The 0x80 and the length take 9 bytes: 55 pending bytes still fit one block, 56 need two.
    const size_t tailSize = pendingSize_ + 9 <= kBlock ? kBlock : 2 * kBlock;
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    blocks_(state_, tail, tailSize / kBlock);

    Bytes out(32);
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = static_cast<std::uint8_t>(state_[i] >> 24);
        out[4 * i + 1] = static_cast<std::uint8_t>(state_[i] >> 16);
        out[4 * i + 2] = static_cast<std::uint8_t>(state_[i] >> 8);
        out[4 * i + 3] = static_cast<std::uint8_t>(state_[i]);
    }
    // Leaves blocks_ alone, so the next content is hashed by the same code.
    Start();
    return out;
}

Bytes Sha256(const std::uint8_t* data, size_t size)
{
    Sha256Stream hasher;
    hasher.Add(data, size);
    return hasher.Finish();
}

} // namespace store
