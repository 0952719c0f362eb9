// The store's SHA-256, each block code on its own (the portable code runs
// here even where the CPU has SHA instructions): the standard vectors,
// parts of odd sizes against one call, and the system's BCrypt on every
// length 0..200 (from aligned and unaligned starts) and on a few megabytes.
#include "server/store/Crypto.h"
#include "server/store/Sha256.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/store/SystemSha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using store::Bytes;
using store::Sha256Code;

namespace {

std::string Hex(const Bytes& digest)
{
    return storetest::Narrow(store::HexText(digest));
}

Bytes RandomContent(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes out(size);
    for (std::uint8_t& b : out)
        b = static_cast<std::uint8_t>(random());
    return out;
}

Bytes HashWith(Sha256Code code, const Bytes& content)
{
    store::Sha256Stream hasher(code);
    hasher.Add(content.data(), content.size());
    return hasher.Finish();
}

class Sha256Test : public ::testing::TestWithParam<Sha256Code> {
protected:
    void SetUp() override
    {
        if (!store::Sha256CodeAvailable(GetParam()))
            GTEST_SKIP() << "this CPU has no SHA instructions";
    }
};

std::string CodeName(const ::testing::TestParamInfo<Sha256Code>& info)
{
    switch (info.param) {
    case Sha256Code::Fastest:
        return "Fastest";
    case Sha256Code::Portable:
        return "Portable";
    case Sha256Code::ShaInstructions:
        return "ShaInstructions";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Codes, Sha256Test,
                         ::testing::Values(Sha256Code::Portable, Sha256Code::ShaInstructions, Sha256Code::Fastest),
                         CodeName);

TEST_P(Sha256Test, GivesTheStandardVectors)
{
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 20) + " (" + std::to_string(c.message.size()) + " bytes)");
        EXPECT_EQ(Hex(HashWith(GetParam(), Bytes(c.message.begin(), c.message.end()))), c.digest);
    }
    // The million 'a' a byte at a time, through the partial block alone.
    store::Sha256Stream hasher(GetParam());
    const std::uint8_t a = 'a';
    for (int i = 0; i < 1000000; ++i)
        hasher.Add(&a, 1);
    EXPECT_EQ(Hex(hasher.Finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST_P(Sha256Test, PartsOfAnySizeGiveTheHashOfTheWhole)
{
    const Bytes content = RandomContent(20000, 17);
    const std::string whole = Hex(HashWith(GetParam(), content));
    const std::vector<std::vector<size_t>> patterns = {
        {1}, {3}, {7, 0}, {55, 56, 57}, {63}, {64}, {65}, {127, 1, 128}, {1000, 0, 4096, 9}, {64, 63, 65, 2}};
    store::Sha256Stream hasher(GetParam());
    for (const std::vector<size_t>& pattern : patterns) {
        SCOPED_TRACE("parts of " + std::to_string(pattern[0]) + " bytes first");
        size_t at = 0;
        for (size_t k = 0; at < content.size(); ++k) {
            const size_t part = std::min(pattern[k % pattern.size()], content.size() - at);
            hasher.Add(content.data() + at, part);
            at += part;
        }
        // Finish starts the stream again, so every pattern reuses it.
        EXPECT_EQ(Hex(hasher.Finish()), whole);
    }
    hasher.Add(nullptr, 0);
    EXPECT_EQ(Hex(hasher.Finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_P(Sha256Test, AgreesWithTheSystemOnLengthsAroundBlockBoundaries)
{
    // Read in place from a 16-byte boundary and from 1 and 8 bytes past one
    // (a copy into a vector of its own would be aligned again).
    const Bytes content = RandomContent(200 + 16 + 8, 5);
    const std::uint8_t* const aligned =
        content.data() + (16 - reinterpret_cast<std::uintptr_t>(content.data()) % 16) % 16;
    for (size_t offset : {size_t(0), size_t(1), size_t(8)}) {
        for (size_t length = 0; length <= 200; ++length) {
            SCOPED_TRACE(std::to_string(length) + " bytes from " + std::to_string(offset) + " past a boundary");
            const std::uint8_t* const start = aligned + offset;
            store::Sha256Stream hasher(GetParam());
            hasher.Add(start, length);
            EXPECT_EQ(Hex(hasher.Finish()), Hex(storetest::SystemSha256(start, length)));
        }
    }
}

TEST_P(Sha256Test, AgreesWithTheSystemOnMegabytes)
{
    for (size_t size : {size_t(1) << 20, (size_t(3) << 20) + 17, (size_t(5) << 20) - 1}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        const Bytes content = RandomContent(size, static_cast<unsigned>(size));
        EXPECT_EQ(Hex(HashWith(GetParam(), content)), Hex(storetest::SystemSha256(content.data(), content.size())));
    }
}

// The one call the store makes takes the same code as a stream.
TEST(Sha256, OneCallAgreesWithTheSystem)
{
    for (size_t size : {size_t(0), size_t(64), size_t(1000), size_t(70000)}) {
        const Bytes content = RandomContent(size, 99);
        EXPECT_EQ(Hex(store::Sha256(content.data(), content.size())),
                  Hex(storetest::SystemSha256(content.data(), content.size())))
            << size << " bytes";
    }
}

// Under Wine the host's /proc/cpuinfo says what the CPU has; CPUID must
// find the same, or the fast code would never run (or run where it cannot).
TEST(Sha256, FindsTheShaInstructionsWhereTheCpuHasThem)
{
    std::ifstream cpuinfo("Z:\\proc\\cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line) && line.compare(0, 5, "flags") != 0) {
    }
    if (line.compare(0, 5, "flags") != 0)
        GTEST_SKIP() << "no /proc/cpuinfo to compare with (not under Wine on Linux)";
    std::istringstream words(line.substr(line.find(':') + 1));
    bool sha = false, sse41 = false, ssse3 = false;
    for (std::string flag; words >> flag;) {
        sha = sha || flag == "sha_ni";
        sse41 = sse41 || flag == "sse4_1";
        ssse3 = ssse3 || flag == "ssse3";
    }
    EXPECT_EQ(store::Sha256CodeAvailable(Sha256Code::ShaInstructions), sha && sse41 && ssse3) << line;
}

} // namespace
