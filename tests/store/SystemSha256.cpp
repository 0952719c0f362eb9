// SHA-256 through BCrypt, one hash object a call.
#include "tests/store/SystemSha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>
#include <string>

namespace storetest {

namespace {

// Hashes a buffer through one BCrypt hash object and holds back a failed status until both handles
// are released. Check turns a negative NTSTATUS into an exception naming the step, and codes of
// zero or more pass.
void Check(NTSTATUS status, const char* what)
{
    if (status < 0)
        throw std::runtime_error(std::string(what) + " failed (status " + std::to_string(status) + ")");
}

} // namespace

store::Bytes SystemSha256(const std::uint8_t* data, size_t size)
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    Check(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0), "BCryptOpenAlgorithmProvider");
    BCRYPT_HASH_HANDLE hash = nullptr;
    NTSTATUS s = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
    store::Bytes out(32);
    // BCrypt takes a ULONG length, so 2.5 GiB goes in as three parts. Empty input skips the loop
    // and is still finished.
    for (size_t done = 0; s >= 0 && done < size;) {
        const ULONG part = static_cast<ULONG>(size - done > (1u << 30) ? (1u << 30) : size - done);
        s = BCryptHashData(hash, const_cast<PUCHAR>(data + done), part, 0);
        done += part;
    }
    if (s >= 0)
        s = BCryptFinishHash(hash, out.data(), 32, 0);
    if (hash != nullptr)
        BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    Check(s, "Hashing through BCrypt");
    return out;
}

} // namespace storetest
