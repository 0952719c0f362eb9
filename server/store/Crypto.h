#pragma once
// Checksums, content hashes and password hashes, through the system's BCrypt.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace store {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Crc32(const std::uint8_t* data, size_t size);
// The CRC-32 of the bytes given so far (`crc`) followed by `data`.
std::uint32_t Crc32Continue(std::uint32_t crc, const std::uint8_t* data, size_t size);

// SHA-256 of `data` (32 bytes).
Bytes Sha256(const std::uint8_t* data, size_t size);

// SHA-256 of bytes given part by part, for contents read or written in
// pieces. One provider for the hasher's life (opening one costs more than
// hashing a small file).
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void Add(const std::uint8_t* data, size_t size);
    // The hash of everything added since the last Finish; starts again.
    Bytes Finish();

private:
    void* algorithm_ = nullptr;
    void* hash_ = nullptr;
};
std::wstring HexText(const Bytes& bytes);

// PBKDF2-HMAC-SHA-256 of the UTF-8 form of `password`, 32 bytes.
Bytes Pbkdf2Sha256(const std::wstring& password, const Bytes& salt, unsigned long iterations);

Bytes RandomBytes(size_t count);

// Compares without an early exit, so the time does not tell where they differ.
bool ConstantTimeEqual(const Bytes& a, const Bytes& b);

std::string Utf8(const std::wstring& text);

} // namespace store
