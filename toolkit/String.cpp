/*
 * Implements a wide string as one pointer to a counted heap block, which may be null for an empty
 * string. Copying and moving only pass the pointer around. Text is written through Append or
 * through GetBuffer followed by ReleaseBuffer, and both ways rely on Detach for a block that no
 * other String holds. Searches and comparisons between Strings go by the stored length, while the
 * terminator kept after the text serves c_str.
 */
#include "toolkit/String.h"
#include "toolkit/Error.h"
#include <windows.h>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>

namespace tk {

// One heap block: header, then capacity + 1 characters. Copies share it;
// a writer that finds it shared copies it first.
struct String::Buffer {
    volatile LONG refs;
    size_t length;
    size_t capacity;
    wchar_t* Data() noexcept { return reinterpret_cast<wchar_t*>(this + 1); }
    static Buffer* Allocate(size_t capacity);
    // Interlocked, so handles held by different threads keep the count exact; the rest of the
    // block has no lock.
    static void AddRef(Buffer* b) noexcept { if (b) InterlockedIncrement(&b->refs); }
    static void Release(Buffer* b) noexcept { if (b && InterlockedDecrement(&b->refs) == 0) std::free(b); }
};

namespace {

// Leaves 64 bytes for the header and terminator, so the byte count computed in Allocate stays
// below 2^31 and can't wrap even where size_t has 32 bits.
const size_t kMaxCapacity = (static_cast<size_t>(0x7FFFFFFF) - 64) / sizeof(wchar_t);

bool Within(const wchar_t* p, const wchar_t* begin, const wchar_t* end) noexcept {
    // std::less orders pointers into unrelated blocks too, where a plain < gives no dependable
    // answer.
    std::less<const wchar_t*> less;
    return !less(p, begin) && less(p, end);
}

} // namespace

String::Buffer* String::Buffer::Allocate(size_t capacity) {
    if (capacity > kMaxCapacity) Raise(E_OUTOFMEMORY);
    void* block = std::malloc(sizeof(String::Buffer) + (capacity + 1) * sizeof(wchar_t));
    if (!block) Raise(E_OUTOFMEMORY);
    Buffer* b = static_cast<Buffer*>(block);
    b->refs = 1;
    b->length = 0;
    b->capacity = capacity;
    b->Data()[0] = L'\0';
    return b;
}

String::String() noexcept : buffer_(nullptr) {}

String::String(const wchar_t* text) : buffer_(nullptr) {
    if (text && *text) Append(text, wcslen(text));
}

String::String(const wchar_t* text, size_t length) : buffer_(nullptr) {
    if (text && length) Append(text, length);
}

String::String(const String& other) noexcept : buffer_(other.buffer_) {
    Buffer::AddRef(buffer_);
}

String::String(String&& other) noexcept : buffer_(other.buffer_) {
    other.buffer_ = nullptr;
}

String::~String() {
    Buffer::Release(buffer_);
}

String& String::operator=(const String& other) noexcept {
    Buffer::AddRef(other.buffer_);          // before dropping ours: self-assignment
    Buffer* old = buffer_;
    buffer_ = other.buffer_;
    Buffer::Release(old);
    return *this;
}

String& String::operator=(String&& other) noexcept {
    // Without this check a self-move would release the buffer and then drop the pointer to it.
    if (this != &other) {
        Buffer::Release(buffer_);
        buffer_ = other.buffer_;
        other.buffer_ = nullptr;
    }
    return *this;
}

String& String::operator=(const wchar_t* text) {
    String copy(text);                    // text may point into our own buffer
    return *this = static_cast<String&&>(copy);
}

size_t String::Length() const noexcept {
    return buffer_ ? buffer_->length : 0;
}

const wchar_t* String::c_str() const noexcept {
    return buffer_ ? buffer_->Data() : L"";
}

// Afterwards buffer_ is non-null, held by this String alone, and has room for the larger of
// capacity and the present length. The fresh block is allocated and filled before the old one is
// released, so the old text can still be copied.
void String::Detach(size_t capacity) {
    const size_t length = Length();
    if (capacity < length) capacity = length;
    if (buffer_ && buffer_->refs == 1 && buffer_->capacity >= capacity) return;
    Buffer* fresh = Buffer::Allocate(capacity);
    if (length) wmemcpy(fresh->Data(), buffer_->Data(), length);
    fresh->length = length;
    fresh->Data()[length] = L'\0';
    Buffer::Release(buffer_);
    buffer_ = fresh;
}

// The length stays as it was until ReleaseBuffer sets it. Don't copy the String between the two
// calls: ReleaseBuffer writes without detaching, so the copy would change too.
wchar_t* String::GetBuffer(size_t minLength) {
    Detach(minLength);
    return buffer_->Data();
}

void String::ReleaseBuffer(size_t length) {
    if (!buffer_) return;
    const size_t capacity = buffer_->capacity;
    if (length == npos) {
        length = 0;
        const wchar_t* data = buffer_->Data();
        while (length < capacity && data[length]) ++length;
    } else if (length > capacity) {
        length = capacity;
    }
    buffer_->length = length;
    buffer_->Data()[length] = L'\0';
}

String& String::Append(const wchar_t* text, size_t length) {
    if (!text || !length) return *this;
    if (buffer_ && Within(text, buffer_->Data(), buffer_->Data() + buffer_->capacity + 1)) {
        // Detach could free the block that text points into, so the piece is copied out first. The
        // copy has its own block, so the second call doesn't come back here.
        String copy(text, length);        // appending part of ourselves
        return Append(copy.c_str(), copy.Length());
    }
    const size_t old = Length();
    // Written as a subtraction because old + length could wrap for a huge length.
    if (length > kMaxCapacity - old) Raise(E_OUTOFMEMORY);
    const size_t needed = old + length;
    if (!buffer_ || buffer_->refs != 1 || buffer_->capacity < needed) {
        size_t capacity = needed;
        if (buffer_ && buffer_->refs == 1) {          // growing in place: leave room
            // One character added to a full block of 100 makes room for 150, so a run of small
            // appends seldom reallocates. A shared or missing block is replaced by one of the
            // exact size.
            const size_t grown = buffer_->capacity + buffer_->capacity / 2;
            if (grown > capacity && grown <= kMaxCapacity) capacity = grown;
        }
        Detach(capacity);
    }
    wmemcpy(buffer_->Data() + old, text, length);
    buffer_->length = needed;
    buffer_->Data()[needed] = L'\0';
    return *this;
}

String& String::operator+=(const String& other) { return Append(other.c_str(), other.Length()); }
String& String::operator+=(const wchar_t* text) { return text ? Append(text, wcslen(text)) : *this; }
String& String::operator+=(wchar_t ch) { return Append(&ch, 1); }

void String::Clear() noexcept {
    Buffer::Release(buffer_);
    buffer_ = nullptr;
}

bool String::StartsWith(const String& prefix) const noexcept {
    const size_t n = prefix.Length();
    return n <= Length() && (n == 0 || wmemcmp(c_str(), prefix.c_str(), n) == 0);
}

size_t String::Find(wchar_t ch, size_t from) const noexcept {
    const size_t length = Length();
    const wchar_t* data = c_str();
    for (size_t i = from; i < length; ++i)
        if (data[i] == ch) return i;
    return npos;
}

size_t String::ReverseFind(wchar_t ch) const noexcept {
    const wchar_t* data = c_str();
    for (size_t i = Length(); i > 0; --i)
        if (data[i - 1] == ch) return i - 1;
    return npos;
}

String String::Left(size_t count) const {
    if (count >= Length()) return *this;
    return String(c_str(), count);
}

String String::Mid(size_t start, size_t count) const {
    const size_t length = Length();
    if (start >= length) return String();
    // Comparing with the rest avoids start + count, which could wrap for npos. Of 10 characters,
    // start 7 and count 5 give 3.
    const size_t rest = length - start;
    if (count > rest) count = rest;
    if (start == 0 && count == length) return *this;
    return String(c_str() + start, count);
}

bool String::IsSharedWith(const String& other) const noexcept {
    return buffer_ != nullptr && buffer_ == other.buffer_;
}

long String::RefCount() const noexcept {
    return buffer_ ? buffer_->refs : 0;
}

String operator+(const String& a, const String& b) {
    if (b.IsEmpty()) return a;            // shares
    if (a.IsEmpty()) return b;
    String r;
    // Reserves room for both parts, so the appends below don't reallocate; ReleaseBuffer(0) keeps
    // that room with a length of 0.
    r.GetBuffer(a.Length() + b.Length());
    r.ReleaseBuffer(0);
    r += a;
    r += b;
    return r;
}

String operator+(const String& a, const wchar_t* b) { return a + String(b); }
String operator+(const wchar_t* a, const String& b) { return String(a) + b; }

bool operator==(const String& a, const String& b) noexcept {
    return a.Length() == b.Length() && (a.IsSharedWith(b) || wmemcmp(a.c_str(), b.c_str(), a.Length()) == 0);
}

bool operator==(const String& a, const wchar_t* b) noexcept {
    // Null counts as the empty string. wcslen stops at the first null character, so a String with
    // one inside equals no plain text.
    if (!b) return a.IsEmpty();
    const size_t n = wcslen(b);
    return a.Length() == n && wmemcmp(a.c_str(), b, n) == 0;
}

bool operator!=(const String& a, const String& b) noexcept { return !(a == b); }
bool operator!=(const String& a, const wchar_t* b) noexcept { return !(a == b); }

} // namespace tk
