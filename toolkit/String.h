#pragma once
// Reference-counted wide-character string with copy-on-write.
// Copies share one buffer; the first write to a shared buffer detaches it.
#include <cstddef>
#include <cstdarg>

namespace tk {

class String {
public:
    String() noexcept;
    String(const wchar_t* text);                 // null gives an empty string
    String(const wchar_t* text, size_t length);
    String(const String& other) noexcept;        // shares the buffer
    String(String&& other) noexcept;
    ~String();
    String& operator=(const String& other) noexcept;
    String& operator=(String&& other) noexcept;
    String& operator=(const wchar_t* text);

    // printf-style formatting (%d, %s with a wide string, %u, %x, %ls ...).
    static String Format(const wchar_t* format, ...);
    static String FormatV(const wchar_t* format, va_list args);

    size_t Length() const noexcept;
    bool IsEmpty() const noexcept { return Length() == 0; }
    const wchar_t* c_str() const noexcept;       // never null, always terminated
    operator const wchar_t*() const noexcept { return c_str(); }
    wchar_t operator[](size_t index) const noexcept { return c_str()[index]; }
    // An int index would otherwise be ambiguous with the built-in [] on the
    // conversion to const wchar_t*.
    wchar_t operator[](int index) const noexcept { return c_str()[index]; }

    // Writable buffer of at least minLength characters plus terminator;
    // detaches a shared buffer. ReleaseBuffer fixes the length (npos: up to
    // the first null).
    wchar_t* GetBuffer(size_t minLength);
    void ReleaseBuffer(size_t length = npos);

    String& Append(const wchar_t* text, size_t length);
    String& operator+=(const String& other);
    String& operator+=(const wchar_t* text);
    String& operator+=(wchar_t ch);
    void Clear() noexcept;

    bool StartsWith(const String& prefix) const noexcept;   // case-sensitive
    size_t Find(wchar_t ch, size_t from = 0) const noexcept;
    size_t ReverseFind(wchar_t ch) const noexcept;          // npos when absent
    String Left(size_t count) const;
    String Mid(size_t start, size_t count = npos) const;

    bool IsSharedWith(const String& other) const noexcept;  // same buffer (tests)
    long RefCount() const noexcept;                         // 0 for the empty string

    static constexpr size_t npos = static_cast<size_t>(-1);

private:
    struct Buffer;
    Buffer* buffer_;
    void Detach(size_t capacity);
};

String operator+(const String& a, const String& b);
String operator+(const String& a, const wchar_t* b);
String operator+(const wchar_t* a, const String& b);
bool operator==(const String& a, const String& b) noexcept;
bool operator==(const String& a, const wchar_t* b) noexcept;
bool operator!=(const String& a, const String& b) noexcept;
bool operator!=(const String& a, const wchar_t* b) noexcept;

} // namespace tk
