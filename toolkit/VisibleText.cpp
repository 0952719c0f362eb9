/*
 * Turns characters that a reader would not see into escapes such as <U+200B>, and turns such
 * escapes back. VisibleText walks the text by code point, asks Changes about each one, and copies
 * or escapes it; FromVisibleText decodes wherever EscapeAt matches. A < that already begins an
 * escape is escaped itself, so decoding gives back the original text. NeedsVisibleText makes the
 * same decision without building a string.
 */
#include "toolkit/VisibleText.h"

namespace tk {

namespace {

// Both ends belong to the range. IsHiddenCharacter stops at the first range that begins past the
// code point, so a new entry must go in at its sorted place.
struct Range {
    unsigned long first, last;
};

// In code point order; see the header for what each stands for.
const Range kHidden[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},
    {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
    {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},
    {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE00FF}, {0xE01F0, 0xE0FFF},
};

bool IsHighSurrogate(wchar_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point at text[i] and how many units it takes.
unsigned long CodePointAt(const wchar_t* text, size_t length, size_t i, size_t& units) noexcept {
    const wchar_t c = text[i];
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600 and two units. A surrogate without
    // its partner comes back as itself, one unit, and then counts as hidden.
    if (IsHighSurrogate(c) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
        units = 2;
        return 0x10000UL + ((static_cast<unsigned long>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    }
    units = 1;
    return c;
}

// Lower case is refused because VisibleText writes upper case; <U+200b> stays plain text.
int HexValue(wchar_t c) noexcept {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// Whether an escape as VisibleText writes it starts at text[i]: "<U+",
// four to six upper-case hex digits, ">", a code point. Gives its value and
// its length. VisibleText and FromVisibleText agree through this one test.
bool EscapeAt(const wchar_t* text, size_t length, size_t i, unsigned long& value, size_t& escapeLength) noexcept {
    // The shortest escape has eight units. i must not exceed length, or the difference wraps.
    if (length - i < 8 || text[i] != L'<' || text[i + 1] != L'U' || text[i + 2] != L'+') return false;
    unsigned long v = 0;
    size_t digits = 0;
    for (size_t j = i + 3; j < length && digits < 6; ++j, ++digits) {
        const int hex = HexValue(text[j]);
        if (hex < 0) break;
        v = v * 16 + static_cast<unsigned long>(hex);
    }
    // For <U+200B> digits is 4, close is i + 7 and the escape length 8. With seven digits the loop
    // stops after six, and the seventh stands where > is required.
    const size_t close = i + 3 + digits;
    if (digits < 4 || close >= length || text[close] != L'>' || v > 0x10FFFF) return false;
    value = v;
    escapeLength = digits + 4;
    return true;
}

bool KeptLineBreak(unsigned long codePoint, LineBreaks lineBreaks) noexcept {
    return lineBreaks == LineBreaks::Keep && (codePoint == L'\r' || codePoint == L'\n' || codePoint == L'\t');
}

bool Changes(const wchar_t* text, size_t length, size_t i, unsigned long codePoint, LineBreaks lineBreaks) noexcept {
    unsigned long value = 0;
    size_t escapeLength = 0;
    // Text that already reads <U+200B> becomes <U+003C>U+200B>, which decodes to the same eight
    // characters.
    if (codePoint == L'<') return EscapeAt(text, length, i, value, escapeLength);
    return IsHiddenCharacter(codePoint) && !KeptLineBreak(codePoint, lineBreaks);
}

void AppendCodePoint(String& out, unsigned long codePoint) {
    if (codePoint < 0x10000) {
        out += static_cast<wchar_t>(codePoint);
        return;
    }
    // 0xE0001 leaves 0xD0001, which gives DB40 and DC01.
    const unsigned long offset = codePoint - 0x10000;
    out += static_cast<wchar_t>(0xD800 + (offset >> 10));
    out += static_cast<wchar_t>(0xDC00 + (offset & 0x3FF));
}

} // namespace

bool IsHiddenCharacter(unsigned long codePoint) noexcept {
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return true;   // only ever seen alone
    for (const Range& range : kHidden) {
        if (codePoint < range.first) return false;
        if (codePoint <= range.last) return true;
    }
    return false;
}

bool NeedsVisibleText(const wchar_t* text, size_t length) noexcept {
    if (!text) return false;
    for (size_t i = 0; i < length;) {
        const wchar_t c = text[i];
        if (c >= 0x20 && c < 0x7F && c != L'<') {   // most names are all printable ASCII
            ++i;
            continue;
        }
        size_t units = 1;
        const unsigned long codePoint = CodePointAt(text, length, i, units);
        if (Changes(text, length, i, codePoint, LineBreaks::Escape)) return true;
        i += units;
    }
    return false;
}

String VisibleText(const wchar_t* text, size_t length, LineBreaks lineBreaks) {
    String out;
    if (!text) return out;
    for (size_t i = 0; i < length;) {
        size_t units = 1;
        const unsigned long codePoint = CodePointAt(text, length, i, units);
        if (Changes(text, length, i, codePoint, lineBreaks)) {
            // Pads to four digits and grows to five or six above 0xFFFF, the lengths EscapeAt
            // accepts.
            out += String::Format(L"<U+%04lX>", codePoint);
        } else {
            out.Append(text + i, units);
        }
        i += units;
    }
    return out;
}

String VisibleText(const String& text, LineBreaks lineBreaks) {
    // NeedsVisibleText answers for Escape, so Keep takes the full walk. Unchanged text is returned
    // as a copy that shares the buffer.
    const bool keepsAll = lineBreaks == LineBreaks::Escape && !NeedsVisibleText(text.c_str(), text.Length());
    return keepsAll ? text : VisibleText(text.c_str(), text.Length(), lineBreaks);
}

String FromVisibleText(const String& shown) {
    const size_t length = shown.Length();
    if (shown.Find(L'<') == String::npos) return shown;
    const wchar_t* text = shown.c_str();
    String out;
    for (size_t i = 0; i < length;) {
        unsigned long value = 0;
        size_t escapeLength = 0;
        if (EscapeAt(text, length, i, value, escapeLength)) {
            AppendCodePoint(out, value);
            // Skips the whole escape, so a decoded < is not read again as the start of another.
            i += escapeLength;
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

} // namespace tk
