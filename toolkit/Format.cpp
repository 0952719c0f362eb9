// printf-style formatting for String. The conversions are done here rather
// than by the C runtime, so that %s means a wide string (the Windows wide
// printf convention) whichever runtime and stdio flavour the build uses.
#include "toolkit/String.h"
#include <windows.h>
#include <cstdio>
#include <cwchar>

namespace tk {

namespace {

struct Spec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = 0;
    // -1 means none was given, which is not the same as 0: for the value zero, %d prints 0 and
    // %.0d prints nothing.
    int precision = -1;
};

enum class Size { Default, Short, Long, LongLong, LongDouble, Wide, Narrow };

void Pad(String& out, size_t count, wchar_t ch) {
    for (size_t i = 0; i < count; ++i) out += ch;
}

// Writes body with the sign/prefix in front, padded to the width.
void Emit(String& out, const Spec& spec, const wchar_t* prefix, size_t prefixLength,
          const wchar_t* body, size_t bodyLength, bool zeroPadAllowed) {
    // The width is a minimum and cuts nothing. For width 6, prefix "-" and body "42", fill is 3:
    // the result is "   -42", with the left flag "-42   ", and with the zero flag "-00042". The
    // left flag is tested first and so beats the zero flag.
    const size_t total = prefixLength + bodyLength;
    const size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
    const size_t fill = width > total ? width - total : 0;
    if (spec.left) {
        out.Append(prefix, prefixLength);
        out.Append(body, bodyLength);
        Pad(out, fill, L' ');
    } else if (spec.zero && zeroPadAllowed) {
        // The prefix goes out before the zeros; otherwise the sign would land in the middle of the
        // number.
        out.Append(prefix, prefixLength);
        Pad(out, fill, L'0');
        out.Append(body, bodyLength);
    } else {
        Pad(out, fill, L' ');
        out.Append(prefix, prefixLength);
        out.Append(body, bodyLength);
    }
}

// Takes the sign apart from an unsigned magnitude, so the same code serves signed, unsigned and
// pointer values.
void EmitInteger(String& out, const Spec& spec, unsigned long long magnitude, bool negative,
                 unsigned base, bool upper, bool isSigned) {
    wchar_t digits[72];
    size_t n = 0;
    const wchar_t* set = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
    // Digits come out lowest first and are reversed when copied to body. Zero yields no digits
    // here; its "0" comes from the minimum of one digit below.
    while (magnitude) {
        digits[n++] = set[magnitude % base];
        magnitude /= base;
    }
    // Precision is the minimum number of digits; a zero value with
    // precision 0 prints no digits.
    const size_t minDigits = spec.precision >= 0 ? static_cast<size_t>(spec.precision) : 1;
    wchar_t body[200];
    size_t bodyLength = 0;
    // Precision 5 with the value 42 gives n = 2 and three zeros, "00042". The added zeros are
    // capped at 120, which together with at most 22 digits (64 bits in octal) stays within body.
    const size_t padDigits = minDigits > n ? (minDigits - n < 120 ? minDigits - n : 120) : 0;
    for (size_t i = 0; i < padDigits; ++i) body[bodyLength++] = L'0';
    bool leadingZero = padDigits > 0;
    for (size_t i = n; i > 0; --i) body[bodyLength++] = digits[i - 1];
    if (n > 0 && digits[n - 1] == L'0') leadingZero = true;

    wchar_t prefix[3];
    size_t prefixLength = 0;
    if (isSigned) {
        if (negative) prefix[prefixLength++] = L'-';
        else if (spec.plus) prefix[prefixLength++] = L'+';
        else if (spec.space) prefix[prefixLength++] = L' ';
    }
    // Zero gets no prefix. In octal the extra 0 is left out when the precision has already put one
    // in front: 8 prints as 010 for both %#o and %#.3o.
    if (spec.alt && n > 0) {
        if (base == 16) { prefix[prefixLength++] = L'0'; prefix[prefixLength++] = upper ? L'X' : L'x'; }
        else if (base == 8 && !leadingZero) { prefix[prefixLength++] = L'0'; }
    }
    // A given precision switches the zero flag off: %08.3d of 5 is padded with blanks to "
    // 005".
    Emit(out, spec, prefix, prefixLength, body, bodyLength, spec.precision < 0);
}

void EmitWide(String& out, const Spec& spec, const wchar_t* text) {
    if (!text) text = L"(null)";
    size_t length = 0;
    // With a precision, no more than that many characters are looked at, so the text then needs no
    // terminator. Without one the limit is the largest size_t and only the terminator stops the
    // loop.
    const size_t limit = spec.precision >= 0 ? static_cast<size_t>(spec.precision) : static_cast<size_t>(-1);
    while (length < limit && text[length]) ++length;
    Emit(out, spec, L"", 0, text, length, false);
}

void EmitNarrow(String& out, const Spec& spec, const char* text) {
    // Null takes the wide path, so both kinds of string print the same "(null)".
    if (!text) { EmitWide(out, spec, nullptr); return; }
    size_t length = 0;
    // The precision counts bytes of the narrow text, not the characters they turn into.
    const size_t limit = spec.precision >= 0 ? static_cast<size_t>(spec.precision) : static_cast<size_t>(-1);
    while (length < limit && text[length]) ++length;
    String wide;
    // The conversion takes its length as an int. Text beyond this bound, like text that fails to
    // convert, leaves `wide` empty, and only the padding is written.
    if (length > 0 && length < 0x7FFFFFF0u) {
        // The first call only measures; the second fills a buffer of that size.
        const int count = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
        if (count > 0) {
            wchar_t* buffer = wide.GetBuffer(static_cast<size_t>(count));
            const int written = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), buffer, count);
            wide.ReleaseBuffer(written > 0 ? static_cast<size_t>(written) : 0);
        }
    }
    Emit(out, spec, L"", 0, wide.c_str(), wide.Length(), false);
}

void EmitFloat(String& out, const Spec& spec, wchar_t conversion, double value) {
    // Floating point goes through the narrow runtime formatter, whose
    // conversions do not depend on the string convention.
    char format[32];
    size_t f = 0;
    // Rebuilds the specification with both numbers as arguments: %-8.2f becomes "%-*.*f" with 8
    // and 2. At most 11 characters and the terminator go into format.
    format[f++] = '%';
    if (spec.left) format[f++] = '-';
    if (spec.plus) format[f++] = '+';
    if (spec.space) format[f++] = ' ';
    if (spec.alt) format[f++] = '#';
    if (spec.zero) format[f++] = '0';
    format[f++] = '*';
    format[f++] = '.';
    format[f++] = '*';
    format[f++] = static_cast<char>(conversion);
    format[f] = '\0';
    char text[512];
    // Width and precision are capped to keep the result within text; an absent precision is passed
    // on as 6.
    const int width = spec.width < 400 ? spec.width : 400;
    const int precision = spec.precision < 0 ? 6 : (spec.precision < 100 ? spec.precision : 100);
    const int n = std::snprintf(text, sizeof(text), format, width, precision, value);
    if (n <= 0) return;
    // snprintf returns the length it wanted, not the length it stored, so a result of 512 or more
    // is read only up to the 511 characters that are there.
    const size_t length = static_cast<size_t>(n) < sizeof(text) ? static_cast<size_t>(n) : sizeof(text) - 1;
    for (size_t i = 0; i < length; ++i) out += static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
}

} // namespace

String String::Format(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    String result;
    // va_end has to run in the function that called va_start, also when FormatV throws, so the
    // exception is caught, the list closed and the exception passed on.
    try {
        result = FormatV(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return result;
}

String String::FormatV(const wchar_t* format, va_list argsIn) {
    String out;
    if (!format) return out;
    va_list args;
    // Works on a copy, so reading arguments here does not move the caller's list.
    va_copy(args, argsIn);
    const wchar_t* p = format;
    while (*p) {
        if (*p != L'%') {
            const wchar_t* run = p;
            while (*p && *p != L'%') ++p;
            out.Append(run, static_cast<size_t>(p - run));
            continue;
        }
        // Remembers the percent sign, so that an unknown or unfinished specification can be
        // written out as it stood.
        const wchar_t* start = p++;
        if (*p == L'%') { out += L'%'; ++p; continue; }

        Spec spec;
        // Flags may come in any order and repeat. A 0 counts as a flag only here, before the
        // width: in %010d the first 0 is the flag and 10 the width.
        for (;; ++p) {
            if (*p == L'-') spec.left = true;
            else if (*p == L'+') spec.plus = true;
            else if (*p == L' ') spec.space = true;
            else if (*p == L'#') spec.alt = true;
            else if (*p == L'0') spec.zero = true;
            else break;
        }
        if (*p == L'*') {
            int w = va_arg(args, int);
            // A negative width argument means left-justified in its absolute value: -8 acts as the
            // left flag with width 8. The lowest int has no positive counterpart and becomes 0.
            if (w < 0) { spec.left = true; w = w == (-2147483647 - 1) ? 0 : -w; }
            spec.width = w;
            ++p;
        } else {
            while (*p >= L'0' && *p <= L'9') {
                // Once the number reaches 100000 further digits are skipped but still consumed, so
                // it stays at or below 999999 and cannot overflow.
                if (spec.width < 100000) spec.width = spec.width * 10 + (*p - L'0');
                ++p;
            }
        }
        if (*p == L'.') {
            ++p;
            // A dot with no number after it means precision 0.
            spec.precision = 0;
            if (*p == L'*') {
                const int v = va_arg(args, int);
                // A negative precision argument counts as none given.
                spec.precision = v < 0 ? -1 : v;
                ++p;
            } else {
                while (*p >= L'0' && *p <= L'9') {
                    if (spec.precision < 100000) spec.precision = spec.precision * 10 + (*p - L'0');
                    ++p;
                }
            }
        }
        Size size = Size::Default;
        if (*p == L'h') { ++p; size = Size::Short; if (*p == L'h') ++p; }
        else if (*p == L'l') { ++p; size = Size::Long; if (*p == L'l') { ++p; size = Size::LongLong; } }
        else if (*p == L'w') { ++p; size = Size::Wide; }
        else if (*p == L'L') { ++p; size = Size::LongDouble; }
        else if (*p == L'j' || *p == L'q') { ++p; size = Size::LongLong; }
        else if (*p == L'z' || *p == L't') { ++p; size = sizeof(size_t) == 8 ? Size::LongLong : Size::Default; }
        else if (*p == L'I') {
            if (p[1] == L'6' && p[2] == L'4') { p += 3; size = Size::LongLong; }
            else if (p[1] == L'3' && p[2] == L'2') { p += 3; }
            else { ++p; size = sizeof(void*) == 8 ? Size::LongLong : Size::Default; }
        }

        const wchar_t conversion = *p;
        // The format ended inside a specification: what there is of it is shown, and the loop ends
        // before p can step over the terminator.
        if (!conversion) { out.Append(start, static_cast<size_t>(p - start)); break; }
        ++p;
        switch (conversion) {
        case L'd': case L'i': {
            // The type given to va_arg must match what the caller passed, or the following
            // arguments are read from the wrong place. A short arrives widened to int, so it is
            // read as int and then cut: 70000 with %hd prints 4464.
            long long v;
            if (size == Size::LongLong) v = va_arg(args, long long);
            else if (size == Size::Long) v = va_arg(args, long);
            else if (size == Size::Short) v = static_cast<short>(va_arg(args, int));
            else v = va_arg(args, int);
            const bool negative = v < 0;
            // Negated as unsigned, because the lowest long long has no positive counterpart and
            // negating it as signed would overflow.
            const unsigned long long magnitude =
                negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            EmitInteger(out, spec, magnitude, negative, 10, false, true);
            break;
        }
        case L'u': case L'x': case L'X': case L'o': {
            unsigned long long v;
            if (size == Size::LongLong) v = va_arg(args, unsigned long long);
            else if (size == Size::Long) v = va_arg(args, unsigned long);
            else if (size == Size::Short) v = static_cast<unsigned short>(va_arg(args, unsigned int));
            else v = va_arg(args, unsigned int);
            const unsigned base = conversion == L'u' ? 10u : conversion == L'o' ? 8u : 16u;
            EmitInteger(out, spec, v, false, base, conversion == L'X', false);
            break;
        }
        case L'p': {
            const void* v = va_arg(args, void*);
            // Works on a copy of the specification that asks for every digit of the address, 8 or
            // 16 by pointer size: 0x1234 prints as 0000000000001234 in a 64-bit build.
            Spec ptr = spec;
            ptr.precision = static_cast<int>(sizeof(void*) * 2);
            ptr.alt = false;
            EmitInteger(out, ptr, reinterpret_cast<UINT_PTR>(v), false, 16, true, false);
            break;
        }
        case L'c': case L'C': {
            // The small letter means wide unless h is given; the capital means narrow unless l or
            // w is given. %s and %S below follow the same rule.
            const bool narrow = conversion == L'c' ? size == Size::Short : !(size == Size::Long || size == Size::Wide);
            const int v = va_arg(args, int);
            wchar_t ch;
            if (narrow) {
                const char c = static_cast<char>(v);
                if (MultiByteToWideChar(CP_ACP, 0, &c, 1, &ch, 1) != 1) ch = L'?';
            } else {
                ch = static_cast<wchar_t>(v);
            }
            Emit(out, spec, L"", 0, &ch, 1, false);
            break;
        }
        case L's': case L'S': {
            const bool narrow = conversion == L's' ? size == Size::Short : !(size == Size::Long || size == Size::Wide);
            if (narrow) EmitNarrow(out, spec, va_arg(args, const char*));
            else EmitWide(out, spec, va_arg(args, const wchar_t*));
            break;
        }
        case L'e': case L'E': case L'f': case L'F': case L'g': case L'G': case L'a': case L'A': {
            double v;
            // A long double has to be fetched as its own type even though only double precision is
            // printed.
            if (size == Size::LongDouble) v = static_cast<double>(va_arg(args, long double));
            else v = va_arg(args, double);
            EmitFloat(out, spec, conversion, v);
            break;
        }
        // The pointer is still taken from the list, so later conversions get their own arguments.
        case L'n':
            // Writing through an argument is never done.
            (void)va_arg(args, void*);
            break;
        default:
            // Unknown conversion: shown as written, nothing consumed.
            out.Append(start, static_cast<size_t>(p - start));
            break;
        }
    }
    va_end(args);
    return out;
}

} // namespace tk
