#pragma once
// Checksums, content hashes (Sha256.h) and password hashes and random bytes
// (through the system's BCrypt).
#include "server/store/Sha256.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace store {

std::uint32_t Crc32(const std::uint8_t* data, size_t size);
// The CRC-32 of the bytes given so far (`crc`) followed by `data`.
std::uint32_t Crc32Continue(std::uint32_t crc, const std::uint8_t* data, size_t size);

std::wstring HexText(const Bytes& bytes);

// PBKDF2-HMAC-SHA-256 of the UTF-8 form of `password`, 32 bytes.
Bytes Pbkdf2Sha256(const std::wstring& password, const Bytes& salt, unsigned long iterations);

Bytes RandomBytes(size_t count);

// Compares without an early exit, so the time does not tell where they differ.
bool ConstantTimeEqual(const Bytes& a, const Bytes& b);

std::string Utf8(const std::wstring& text);

} // namespace store
