// A table-driven CRC-32, and BCrypt's PBKDF2 and random bytes.
#include "server/store/Crypto.h"
#include "server/store/StoreError.h"

#include <windows.h>
#include <bcrypt.h>

namespace store {

namespace {

// Eight tables, so that eight bytes are taken a step (every chunk read and
// the log at every open are checked).
struct CrcTable {
    // entries[t][i] is what byte i contributes after t more zero bytes have been shifted through,
    // which lets the bytes of one step be looked up separately and combined with XOR.
    std::uint32_t entries[8][256];
    CrcTable()
    {
        for (std::uint32_t i = 0; i < 256; ++i) {
            // Works from the low bit up, with the CRC-32 polynomial in its reversed form; the
            // tables after the first are derived from this one.
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[0][i] = c;
        }
        for (int t = 1; t < 8; ++t)
            for (std::uint32_t i = 0; i < 256; ++i)
                entries[t][i] = (entries[t - 1][i] >> 8) ^ entries[0][entries[t - 1][i] & 0xFF];
    }
};

[[noreturn]] void CryptoFailure(const wchar_t* what, NTSTATUS status)
{
    wchar_t code[16];
    // Eight hex digits and the terminator take 9 of the 16 characters.
    wsprintfW(code, L"%08lX", static_cast<unsigned long>(status));
    throw StoreError(ErrorCode::Io, std::wstring(what) + L" failed (status 0x" + code + L").");
}

// Owns a BCrypt provider handle. Copying is deleted because two owners would close the same
// handle; if opening fails, the constructor throws and the destructor does not run.
class Algorithm {
public:
    Algorithm(const wchar_t* id, ULONG flags)
    {
        NTSTATUS s = BCryptOpenAlgorithmProvider(&h_, id, nullptr, flags);
        if (s < 0)
            CryptoFailure(L"Opening the hash algorithm", s);
    }
    ~Algorithm() { BCryptCloseAlgorithmProvider(h_, 0); }
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;
    BCRYPT_ALG_HANDLE Get() const { return h_; }

private:
    BCRYPT_ALG_HANDLE h_ = nullptr;
};

} // namespace

// Undoes the final inversion of the CRC passed in and applies it again at the end, so a long input
// can be fed in pieces: the CRC of a, continued over b, equals the CRC of a followed by b. A crc
// of 0 starts afresh.
std::uint32_t Crc32Continue(std::uint32_t crc, const std::uint8_t* data, size_t size)
{
    static const CrcTable table;
    const auto& t = table.entries;
    std::uint32_t c = crc ^ 0xFFFFFFFFu;
    auto word = [](const std::uint8_t* p) {
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    };
    for (; size >= 8; data += 8, size -= 8) {
        c ^= word(data);
        const std::uint32_t next = word(data + 4);
        // The first of the eight bytes has seven after it and so uses t[7], the last has none and
        // uses t[0]. Only the first four are mixed with the running value, which is 32 bits wide.
        c = t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^ t[3][next & 0xFF] ^
            t[2][(next >> 8) & 0xFF] ^ t[1][(next >> 16) & 0xFF] ^ t[0][next >> 24];
    }
    // At most seven bytes are left here. An input of 13 bytes takes one step of eight, this step
    // of four and one single byte.
    if (size >= 4) {
        c ^= word(data);
        c = t[3][c & 0xFF] ^ t[2][(c >> 8) & 0xFF] ^ t[1][(c >> 16) & 0xFF] ^ t[0][c >> 24];
        data += 4;
        size -= 4;
    }
    for (; size > 0; ++data, --size)
        c = t[0][(c ^ *data) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t Crc32(const std::uint8_t* data, size_t size)
{
    return Crc32Continue(0, data, size);
}

std::wstring HexText(const Bytes& bytes)
{
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string Utf8(const std::wstring& text)
{
    // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered first.
    if (text.empty())
        return std::string();
    // The first call only measures. As the length is passed, no terminator is counted or written.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

Bytes Pbkdf2Sha256(const std::wstring& password, const Bytes& salt, unsigned long iterations)
{
    // BCryptDeriveKeyPBKDF2 needs a provider opened with the HMAC flag.
    Algorithm alg(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    std::string secret = Utf8(password);
    Bytes out(32);
    NTSTATUS s = BCryptDeriveKeyPBKDF2(alg.Get(), reinterpret_cast<PUCHAR>(secret.empty() ? nullptr : &secret[0]),
                                       static_cast<ULONG>(secret.size()), const_cast<PUCHAR>(salt.data()),
                                       static_cast<ULONG>(salt.size()), iterations, out.data(), 32, 0);
    // Wipes the UTF-8 copy of the password before the status is tested, so a failure leaves no
    // copy here either. Unlike a plain memset, this call is not optimised away.
    SecureZeroMemory(secret.empty() ? nullptr : &secret[0], secret.size());
    if (s < 0)
        CryptoFailure(L"Deriving the password hash", s);
    return out;
}

Bytes RandomBytes(size_t count)
{
    Bytes out(count);
    NTSTATUS s = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (s < 0)
        CryptoFailure(L"Drawing random bytes", s);
    return out;
}

// Goes over the longer length and gathers the differences with OR instead of stopping at the
// first, so the time taken does not show where two hashes part. Missing bytes count as 0, so {1}
// and {1, 0} differ only through the length test that starts diff at 1.
bool ConstantTimeEqual(const Bytes& a, const Bytes& b)
{
    size_t n = a.size() > b.size() ? a.size() : b.size();
    std::uint8_t diff = static_cast<std::uint8_t>(a.size() != b.size());
    for (size_t i = 0; i < n; ++i) {
        std::uint8_t x = i < a.size() ? a[i] : 0;
        std::uint8_t y = i < b.size() ? b[i] : 0;
        diff = static_cast<std::uint8_t>(diff | (x ^ y));
    }
    return diff == 0;
}

} // namespace store
