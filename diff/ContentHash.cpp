/*
 * Turns a block of bytes into its SHA-256 text with a BCrypt provider and hash object opened for
 * this one call. Each step runs only while the earlier ones succeeded, so both handles are
 * released on one common path.
 */
#include "diff/ContentHash.h"

#include <bcrypt.h>

namespace diff {

namespace {

// Non-negative statuses, informational ones included, become plain S_OK.
HRESULT FromStatus(NTSTATUS status) {
    return status >= 0 ? S_OK : HRESULT_FROM_NT(status);
}

} // namespace

HRESULT Sha256Hex(const std::uint8_t* bytes, size_t count, std::wstring& hex) {
    // Cleared first, so a failed call leaves an empty string.
    hex.clear();
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    HRESULT hr = FromStatus(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
    if (FAILED(hr)) return hr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    UCHAR digest[32] = {};
    hr = FromStatus(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    // BCryptHashData takes a ULONG count: feed large blocks in pieces.
    size_t done = 0;
    while (SUCCEEDED(hr) && done < count) {
        const ULONG piece = static_cast<ULONG>(count - done > 0x40000000u ? 0x40000000u : count - done);
        hr = FromStatus(BCryptHashData(hash, const_cast<PUCHAR>(bytes + done), piece, 0));
        done += piece;
    }
    if (SUCCEEDED(hr)) hr = FromStatus(BCryptFinishHash(hash, digest, sizeof(digest), 0));
    // Null when creating the hash failed; the provider is open by then and is closed either way.
    if (hash) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (FAILED(hr)) return hr;
    static const wchar_t kDigits[] = L"0123456789abcdef";
    hex.reserve(64);
    for (UCHAR b : digest) {
        // High half first: 0xA7 gives "a7".
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return S_OK;
}

} // namespace diff
