// SHA-256 block compression in plain C++, for CPUs without SHA instructions.
#include "server/store/Sha256Blocks.h"

namespace store {

namespace {

// Folds 64-byte blocks into the eight state words in order, each block starting from the state the
// one before it left. A block's 16 words are expanded to 64, the rounds mix them into working
// copies, and these are added back to the state.
inline std::uint32_t Rotr(std::uint32_t x, int n)
{
    // n must be 1 to 31: with 0 the left shift would be by 32, which is undefined.
    return (x >> n) | (x << (32 - n));
}

inline std::uint32_t BigEndian32(const std::uint8_t* p)
{
    // Bytes 01 02 03 04 give 0x01020304 whatever the machine's byte order.
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

} // namespace

void Sha256BlocksPortable(std::uint32_t* state, const std::uint8_t* blocks, size_t count)
{
    std::uint32_t w[64];
    for (; count > 0; --count, blocks += 64) {
        for (int t = 0; t < 16; ++t)
            w[t] = BigEndian32(blocks + 4 * t);
        // Must run upwards: w[18] already needs w[16].
        for (int t = 16; t < 64; ++t) {
            const std::uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
            const std::uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int t = 0; t < 64; ++t) {
            const std::uint32_t s1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
            const std::uint32_t choose = (e & f) ^ (~e & g);
            const std::uint32_t t1 = h + s1 + choose + kSha256Rounds[t] + w[t];
            const std::uint32_t s0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
            const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
            const std::uint32_t t2 = s0 + majority;
            // Moved from h down to a, so that each variable is read before it is overwritten.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

} // namespace store
