#pragma once
// SHA-256 of the store's contents (FIPS 180-4), our own code rather than
// the system's: BCrypt hashes at about 140 MB/s under Wine, and every get,
// check in and up-to-date check hashes whole contents. The blocks are
// compressed by the CPU's SHA instructions where it has them (chosen once
// by CPUID), else by portable C++; both give the same digests.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace store {

using Bytes = std::vector<std::uint8_t>;

// Which code compresses the blocks. Fastest is what the store uses; the
// others name one path, so that tests and benchmarks can compare them.
enum class Sha256Code { Fastest, Portable, ShaInstructions };

// Whether this CPU can run `code` (Fastest and Portable always can).
bool Sha256CodeAvailable(Sha256Code code);

// SHA-256 of `data` (32 bytes).
Bytes Sha256(const std::uint8_t* data, size_t size);

// SHA-256 of bytes given part by part, for contents read or written in
// pieces; parts of any size, the digest is that of their concatenation.
class Sha256Stream {
public:
    Sha256Stream();
    // Throws std::invalid_argument for a code this CPU cannot run.
    explicit Sha256Stream(Sha256Code code);
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void Add(const std::uint8_t* data, size_t size);
    // The hash of everything added since the last Finish; starts again.
    Bytes Finish();

private:
    using Blocks = void (*)(std::uint32_t* state, const std::uint8_t* blocks, size_t count);

    void Start();

    Blocks blocks_ = nullptr;
    std::uint32_t state_[8];
    std::uint8_t pending_[64];
    size_t pendingSize_ = 0;
    std::uint64_t total_ = 0;
};

} // namespace store
