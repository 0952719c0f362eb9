// SHA-256 block compression by the x86 SHA extensions (SHA256RNDS2,
// SHA256MSG1, SHA256MSG2), about ten times the portable code's speed.
//
// The instructions keep the state as two vectors, ABEF and CDGH (a in the
// top word), so the state is rearranged on the way in and out of a run of
// blocks rather than at every block. Each step of four rounds adds four
// message words to their constants; two SHA256RNDS2 take two rounds each.
//
// GCC and Clang compile these functions alone for the instructions (the
// build targets plain i686); MSVC takes the intrinsics anywhere, clang-cl
// once their headers are named. The code runs only after
// CpuHasShaInstructions() said yes.
#include "server/store/Sha256Blocks.h"

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#define STORE_SHA_X86 1
#include <immintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define STORE_SHA_TARGET
#else
#include <cpuid.h>
#if defined(_MSC_VER)
// clang-cl's <immintrin.h> leaves out the instruction sets the whole file
// is not compiled for; these two may follow it.
#include <smmintrin.h>
#include <shaintrin.h>
#endif
#if defined(__i386__)
// 32-bit Windows promises only 4-byte stack alignment; vectors spilled to
// the stack need 16.
#define STORE_SHA_TARGET __attribute__((target("sha,sse4.1"), force_align_arg_pointer))
#else
#define STORE_SHA_TARGET __attribute__((target("sha,sse4.1")))
#endif
#endif
#endif

#include <stdexcept>

namespace store {

#if defined(STORE_SHA_X86)

namespace {

struct CpuidRegisters {
    unsigned a = 0, b = 0, c = 0, d = 0;
};

// Leaf `leaf`, subleaf 0; all zero where the CPU has no such leaf.
CpuidRegisters Cpuid(unsigned leaf)
{
    CpuidRegisters r;
#if defined(_MSC_VER) && !defined(__clang__)
    int top[4] = {};
    __cpuid(top, static_cast<int>(leaf & 0x80000000u));
    if (static_cast<unsigned>(top[0]) < leaf)
        return r;
    int regs[4] = {};
    __cpuidex(regs, static_cast<int>(leaf), 0);
    r.a = static_cast<unsigned>(regs[0]);
    r.b = static_cast<unsigned>(regs[1]);
    r.c = static_cast<unsigned>(regs[2]);
    r.d = static_cast<unsigned>(regs[3]);
#else
    if (!__get_cpuid_count(leaf, 0, &r.a, &r.b, &r.c, &r.d))
        r = CpuidRegisters();
#endif
    return r;
}

// Four rounds: `words` are the message words t..t+3, the state ABEF/CDGH.
STORE_SHA_TARGET inline void FourRounds(__m128i& abef, __m128i& cdgh, const __m128i& words, int t)
{
    __m128i wk = _mm_add_epi32(words, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256Rounds + t)));
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
    wk = _mm_shuffle_epi32(wk, 0x0E);   // the upper two words
    abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
}

// The message words t..t+3 from the four groups before them (w16 holds
// t-16..t-13, ..., w4 holds t-4..t-1).
STORE_SHA_TARGET inline __m128i NextWords(const __m128i& w16, const __m128i& w12, const __m128i& w8, const __m128i& w4)
{
    const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(w16, w12), _mm_alignr_epi8(w4, w8, 4));
    return _mm_sha256msg2_epu32(partial, w4);
}

} // namespace

bool CpuHasShaInstructions()
{
    const CpuidRegisters features = Cpuid(1);
    const CpuidRegisters extended = Cpuid(7);
    const bool ssse3 = (features.c & (1u << 9)) != 0;
    const bool sse41 = (features.c & (1u << 19)) != 0;
    const bool sha = (extended.b & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
}

STORE_SHA_TARGET void Sha256BlocksShaInstructions(std::uint32_t* state, const std::uint8_t* blocks, size_t count)
{
    // Big-endian words from the bytes of a block.
    const __m128i swap = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);

    // a b c d / e f g h (a in the low word) into ABEF and CDGH; the names
    // give the words from the top one down.
    const __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; count > 0; --count, blocks += 64) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        const __m128i* in = reinterpret_cast<const __m128i*>(blocks);
        __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(in + 0), swap);
        __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), swap);
        __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), swap);
        __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), swap);
        FourRounds(abef, cdgh, w0, 0);
        FourRounds(abef, cdgh, w1, 4);
        FourRounds(abef, cdgh, w2, 8);
        FourRounds(abef, cdgh, w3, 12);
        for (int t = 16; t < 64; t += 16) {
            w0 = NextWords(w0, w1, w2, w3);
            FourRounds(abef, cdgh, w0, t);
            w1 = NextWords(w1, w2, w3, w0);
            FourRounds(abef, cdgh, w1, t + 4);
            w2 = NextWords(w2, w3, w0, w1);
            FourRounds(abef, cdgh, w2, t + 8);
            w3 = NextWords(w3, w0, w1, w2);
            FourRounds(abef, cdgh, w3, t + 12);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    // Back to a b c d / e f g h.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#else

bool CpuHasShaInstructions()
{
    return false;
}

void Sha256BlocksShaInstructions(std::uint32_t*, const std::uint8_t*, size_t)
{
    throw std::logic_error("SHA instructions on a CPU that is not x86");
}

#endif

} // namespace store
