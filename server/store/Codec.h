/*
 * Turns numbers, strings and blobs into a flat run of bytes and back. Encoder appends to its own
 * buffer, which Data() exposes; Decoder moves pos_ through a range it only borrows, so the bytes
 * must outlive it. Nothing marks a field's type, so the reads must follow the order and widths of
 * the writes. A read that would pass the end throws StoreError through Bad() before pos_ goes
 * beyond n_.
 */
#pragma once
// Little-endian binary encoding of records. The reader checks every length
// against what is left and reports a short or malformed record as damage.
#include "server/store/StoreError.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace store {

using Bytes = std::vector<std::uint8_t>;

// Little-endian numbers at `p`, which must hold them.
inline std::uint32_t Get32(const std::uint8_t* p)
{
    // Built from single bytes, so p needs no alignment: 34 12 00 00 gives 0x1234. Each byte is
    // widened before its shift, which keeps the shift by 24 unsigned.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline std::uint64_t Get64(const std::uint8_t* p)
{
    return std::uint64_t(Get32(p)) | std::uint64_t(Get32(p + 4)) << 32;
}

class Encoder {
public:
    void U8(std::uint8_t v) { out_.push_back(v); }
    void U32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void U64(std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void F64(double v)
    {
        // memcpy takes the bits of the double as they are, so nothing is rounded and no aliasing
        // rule is broken.
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        U64(bits);
    }
    void Str(const std::wstring& s)
    {
        // The count is in characters, not bytes: L"ab" becomes 02 00 00 00 61 00 62 00.
        U32(static_cast<std::uint32_t>(s.size()));
        for (wchar_t c : s) {
            out_.push_back(static_cast<std::uint8_t>(c & 0xFF));
            out_.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
        }
    }
    void Blob(const Bytes& b)
    {
        U32(static_cast<std::uint32_t>(b.size()));
        out_.insert(out_.end(), b.begin(), b.end());
    }
    void Raw(const std::uint8_t* p, size_t n) { out_.insert(out_.end(), p, p + n); }
    Bytes& Data() { return out_; }

private:
    Bytes out_;
};

class Decoder {
public:
    // `where` (named in the damage text) must outlive the decoder.
    Decoder(const std::uint8_t* p, size_t n, const std::wstring& where) : p_(p), n_(n), where_(&where) {}
    // Refuses a temporary name, because only its address is kept and Bad() would read it after its
    // end.
    Decoder(const std::uint8_t* p, size_t n, std::wstring&& where) = delete;
    std::uint8_t U8()
    {
        Need(1);
        return p_[pos_++];
    }
    std::uint32_t U32()
    {
        Need(4);
        std::uint32_t v = Get32(p_ + pos_);
        pos_ += 4;
        return v;
    }
    std::uint64_t U64()
    {
        Need(8);
        std::uint64_t v = Get64(p_ + pos_);
        pos_ += 8;
        return v;
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    double F64()
    {
        std::uint64_t bits = U64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    std::wstring Str()
    {
        std::uint32_t n = U32();
        // Halving what is left, instead of doubling n, cannot overflow: with 7 bytes left, 3
        // characters pass and 4 do not. Checked before the allocation, so a damaged count cannot
        // ask for gigabytes.
        if (n > (n_ - pos_) / 2)
            Bad();
        std::wstring s(n, L'\0');
        for (std::uint32_t i = 0; i < n; ++i)
            s[i] = static_cast<wchar_t>(p_[pos_ + 2 * i] | (p_[pos_ + 2 * i + 1] << 8));
        pos_ += 2 * static_cast<size_t>(n);
        return s;
    }
    Bytes Blob()
    {
        std::uint32_t n = U32();
        Need(n);
        Bytes b(p_ + pos_, p_ + pos_ + n);
        pos_ += n;
        return b;
    }
    // A count of elements each at least `minSize` bytes long.
    std::uint32_t Count(size_t minSize)
    {
        std::uint32_t n = U32();
        // With 100 bytes left and a minSize of 12, a count of 8 passes and 9 fails. A minSize of 0
        // turns the test off.
        if (minSize > 0 && n > (n_ - pos_) / minSize)
            Bad();
        return n;
    }
    bool AtEnd() const { return pos_ == n_; }
    void ExpectEnd()
    {
        if (!AtEnd())
            Bad();
    }
    [[noreturn]] void Bad() const
    {
        throw StoreError(ErrorCode::Damaged, *where_ + L" is damaged: a record is malformed.");
    }

private:
    void Need(size_t k) const
    {
        // pos_ never exceeds n_, so the subtraction cannot wrap, while pos_ + k could.
        if (k > n_ - pos_)
            Bad();
    }
    const std::uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
    const std::wstring* where_;
};

} // namespace store
