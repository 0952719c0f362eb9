/*
 * Turns the lines of two files into numbers that can be compared in place of the texts. Each side
 * first gets a list of spans, pointing into the file's own text or into a filtered copy, and both
 * lists then go through one hash table that numbers each new form in order of appearance. The
 * spans and the table hold bare pointers, so the texts must stay alive and unchanged until the
 * last key is made.
 */
#include "diff/LineKeys.h"

#include <climits>
#include <cstring>

namespace diff {

namespace {

// CR and LF are not in the set, so ignoring white space alone still tells different line ends
// apart.
bool IsWhiteSpace(wchar_t c) noexcept {
    switch (c) {
    case L' ': case L'\t': case L'\v': case L'\f': case 0x00A0: case 0x1680: case 0x202F: case 0x205F:
    case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

struct Span {
    const wchar_t* text;
    std::uint32_t length;
};

// Each line's compared form. Without white-space or case options the forms
// are the text itself; otherwise they are copied into `storage`.
class ComparedForms {
public:
    ComparedForms(const TextFile& file, const CompareOptions& options) {
        spans_.reserve(file.lines.size());
        const bool copy = options.ignoreWhiteSpace || options.ignoreCase;
        if (!copy) {
            for (const Line& line : file.lines) {
                // The end follows the line in the text, so a longer span takes it in: "ab" with
                // CRLF has length 4, with LF 3.
                const std::uint32_t end = options.ignoreLineEnds ? 0 : LineEndLength(line.end);
                spans_.push_back(Span{file.text.data() + line.start, line.length + end});
            }
            return;
        }
        storage_.reserve(file.text.size());
        // Offsets rather than pointers, because the storage is still being filled and Lower may
        // swap its buffer. One extra entry closes the last line: "a b" and "c" without white space
        // and ends give 0, 2, 3, so the lengths are 2 and 1.
        std::vector<std::uint32_t> starts;
        starts.reserve(file.lines.size() + 1);
        for (const Line& line : file.lines) {
            starts.push_back(static_cast<std::uint32_t>(storage_.size()));
            const wchar_t* text = file.text.data() + line.start;
            const std::uint32_t length = line.length + (options.ignoreLineEnds ? 0 : LineEndLength(line.end));
            for (std::uint32_t i = 0; i < length; ++i)
                if (!options.ignoreWhiteSpace || !IsWhiteSpace(text[i])) storage_.push_back(text[i]);
        }
        starts.push_back(static_cast<std::uint32_t>(storage_.size()));
        // Must come before the spans are made, since they point into the final buffer.
        if (options.ignoreCase) Lower();
        for (size_t i = 0; i + 1 < starts.size(); ++i)
            spans_.push_back(Span{storage_.data() + starts[i], starts[i + 1] - starts[i]});
    }
    const std::vector<Span>& Spans() const noexcept { return spans_; }

private:
    void Lower() {
        // One mapping for the whole text: a call per line would cost more
        // than the diff itself. Lower-case mapping keeps the length.
        std::wstring lowered(storage_.size(), L'\0');
        size_t done = 0;
        while (done < storage_.size()) {
            // The API takes an int count, so the text goes through in pieces of at most 2^24
            // characters.
            const int piece = static_cast<int>(storage_.size() - done > (1u << 24) ? (1u << 24) : storage_.size() - done);
            if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, storage_.data() + done, piece, &lowered[done],
                              piece, nullptr, nullptr, 0) != piece)
                return;   // left as it is: compared with case
            done += static_cast<size_t>(piece);
        }
        storage_.swap(lowered);
    }

    std::wstring storage_;
    std::vector<Span> spans_;
};

// FNV-1a taken over whole characters instead of bytes. Collisions do no harm, as KeyOf also
// compares the texts.
std::uint32_t HashSpan(const Span& s) noexcept {
    std::uint32_t h = 2166136261u;
    for (std::uint32_t i = 0; i < s.length; ++i) h = (h ^ static_cast<std::uint32_t>(s.text[i])) * 16777619u;
    return h;
}

class KeyTable {
public:
    // The capacity is a power of two, so a mask can replace the modulo, and at least twice the
    // line count, so a probe always reaches an empty slot. 100 lines give 256 slots and the mask
    // 255.
    explicit KeyTable(size_t lines) {
        size_t capacity = 16;
        while (capacity < 2 * lines) capacity *= 2;
        slots_.assign(capacity, Slot{nullptr, 0, 0, kEmpty});
        mask_ = capacity - 1;
    }

    std::uint32_t KeyOf(const Span& s) {
        const std::uint32_t hash = HashSpan(s);
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.key == kEmpty) {
                slot = Slot{s.text, s.length, hash, next_};
                return next_++;
            }
            // The hash and length tests spare most text compares, and equal lengths keep memcmp
            // inside both spans.
            if (slot.hash == hash && slot.length == s.length &&
                std::memcmp(slot.text, s.text, s.length * sizeof(wchar_t)) == 0)
                return slot.key;
        }
    }

private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    struct Slot {
        const wchar_t* text;
        std::uint32_t length;
        std::uint32_t hash;
        std::uint32_t key;
    };
    std::vector<Slot> slots_;
    size_t mask_ = 0;
    std::uint32_t next_ = 0;
};

} // namespace

void MakeLineKeys(const TextFile& left, const TextFile& right, const CompareOptions& options,
                  std::vector<std::uint32_t>& leftKeys, std::vector<std::uint32_t>& rightKeys) {
    const ComparedForms leftForms(left, options);
    const ComparedForms rightForms(right, options);
    // One table for both sides makes the keys comparable: left x, y, x gives 0, 1, 0, and right y,
    // z then gives 1, 2. It is sized for the case that no two lines are equal.
    KeyTable table(left.lines.size() + right.lines.size());
    leftKeys.clear();
    leftKeys.reserve(left.lines.size());
    for (const Span& s : leftForms.Spans()) leftKeys.push_back(table.KeyOf(s));
    rightKeys.clear();
    rightKeys.reserve(right.lines.size());
    for (const Span& s : rightForms.Spans()) rightKeys.push_back(table.KeyOf(s));
}

} // namespace diff
