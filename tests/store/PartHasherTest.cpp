// Hashing a content part by part through two buffers, past the first part on
// a thread of its own.
#include "server/store/Crypto.h"
#include "server/store/PartHasher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// A content of its own for each size: no two parts alike.
store::Bytes Content(size_t size)
{
    store::Bytes bytes(size);
    std::uint32_t x = 2463534242u ^ static_cast<std::uint32_t>(size);
    for (std::uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return bytes;
}

// Passes `content` through `hasher` as a reader would: each part copied into
// the buffer the moment it is given, over the part it held two parts before
// (so a buffer handed out before its part was hashed spoils the hash), and
// at the end one more buffer asked for and scribbled over.
store::Bytes HashInParts(store::PartHasher& hasher, const store::Bytes& content)
{
    for (size_t at = 0; at < content.size();) {
        std::uint8_t* buffer = hasher.NextBuffer();
        const size_t n = std::min(hasher.PartSize(), content.size() - at);
        std::memcpy(buffer, content.data() + at, n);
        hasher.Add(n);
        at += n;
    }
    // Asked for and not filled: the end of the content, as a reader finds it.
    std::memset(hasher.NextBuffer(), 0xEE, hasher.PartSize());
    return hasher.Finish();
}

TEST(PartHasher, GivesTheHashOfTheWholeContentWhateverItsParts)
{
    constexpr size_t kPart = 4096;
    const size_t sizes[] = {0, 1, kPart - 1, kPart, kPart + 1, 2 * kPart, 3 * kPart - 7, 500 * kPart + 333};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        const store::Bytes content = Content(size);
        store::PartHasher hasher(kPart);
        EXPECT_EQ(store::Sha256(content.data(), content.size()), HashInParts(hasher, content));
    }
}

TEST(PartHasher, StartsAgainAfterEachFinish)
{
    store::PartHasher hasher(1000);
    const store::Bytes first = Content(25000), second = Content(1500), third = Content(700);
    EXPECT_EQ(store::Sha256(first.data(), first.size()), HashInParts(hasher, first));
    EXPECT_EQ(store::Sha256(second.data(), second.size()), HashInParts(hasher, second));
    EXPECT_EQ(store::Sha256(third.data(), third.size()), HashInParts(hasher, third));
}

} // namespace
