#pragma once
// SHA-256 of a content that passes through memory part by part, each part
// read into one of two buffers in turn. Past the first part the hashing runs
// on a thread of its own, so that hashing one part overlaps reading and
// writing the next; a content of one part needs no thread.
#include "server/store/Crypto.h"

#include <cstdint>
#include <memory>

namespace store {

class PartHasher {
public:
    // Buffers of `partSize` bytes.
    explicit PartHasher(size_t partSize);
    ~PartHasher();
    PartHasher(const PartHasher&) = delete;
    PartHasher& operator=(const PartHasher&) = delete;

    // The buffer for the next part (PartSize() bytes), once the part it held
    // before is hashed; the same one until that part is added. Throws what
    // the hashing threw.
    std::uint8_t* NextBuffer();
    size_t PartSize() const { return partSize_; }
    // Hashes the first `size` bytes (at least 1) of the buffer NextBuffer
    // gave last, which must stay as they are until the NextBuffer after next.
    void Add(size_t size);
    // The hash of every part added. Throws what the hashing threw.
    Bytes Finish();

private:
    class Behind;
    size_t partSize_;
    Sha256Stream hasher_;
    Bytes buffers_[2];
    std::uint64_t added_ = 0;   // parts added
    std::unique_ptr<Behind> behind_;   // after the buffers: stopped before they go
};

} // namespace store
