/*
 * Covers the reference-counted String: when buffers are shared, when they are copied, and what
 * searching, slicing and joining return. RefCount() and IsSharedWith() make the sharing visible,
 * so the tests can tell a shared buffer from an equal copy. Texts with embedded nulls check that
 * lengths are stored and not measured.
 */
#include "toolkit/String.h"
#include <gtest/gtest.h>
#include <functional>
#include <string>

using tk::String;

TEST(String, EmptyAndNullTextHaveNoBuffer) {
    String a;
    // The cast picks the constructor for character pointers, which a bare nullptr might not
    // select.
    String b(static_cast<const wchar_t*>(nullptr));
    String c(L"");
    for (const String* s : {&a, &b, &c}) {
        EXPECT_TRUE(s->IsEmpty());
        // ASSERT, since the next line reads through the pointer.
        ASSERT_NE(nullptr, s->c_str());
        EXPECT_EQ(L'\0', s->c_str()[0]);
        // A count of 0 stands for no buffer at all; a text with a single owner reports 1.
        EXPECT_EQ(0, s->RefCount());
    }
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == static_cast<const wchar_t*>(nullptr));
}

TEST(String, CopiesShareOneBufferUntilTheLastGoes) {
    String a(L"shared text");
    EXPECT_EQ(1, a.RefCount());
    {
        // The inner block ends the lives of b and c, so the count must go from 3 back to 1 after
        // it.
        String b = a;
        String c;
        c = b;
        EXPECT_TRUE(a.IsSharedWith(b));
        EXPECT_TRUE(a.IsSharedWith(c));
        EXPECT_EQ(3, a.RefCount());
        EXPECT_EQ(a.c_str(), c.c_str());
    }
    EXPECT_EQ(1, a.RefCount());
    // The cast does what std::move does. The buffer changes hands, so the count stays 1 instead of
    // rising to 2.
    String moved = static_cast<String&&>(a);
    EXPECT_EQ(1, moved.RefCount());
    EXPECT_EQ(0, a.RefCount());       // NOLINT: moved-from is empty
    EXPECT_EQ(L"shared text", std::wstring(moved.c_str()));
    // An assignment that released its old buffer before taking the new one would lose the text
    // here.
    moved = moved;                    // self-assignment keeps the text
    EXPECT_EQ(L"shared text", std::wstring(moved.c_str()));
}

// Every mutator applied to a copy must leave the original untouched.
TEST(String, EveryMutatorCopiesOnWrite) {
    struct Case {
        const char* name;
        std::function<void(String&)> mutate;
        const wchar_t* expected;
    };
    // Append's second argument limits the text, so "xyz" with 2 adds "xy". ReleaseBuffer(4) cuts
    // "original" to "orig", although GetBuffer(0) asked for less room than the text takes.
    const Case cases[] = {
        {"+= String", [](String& s) { s += String(L"!"); }, L"original!"},
        {"+= text", [](String& s) { s += L"??"; }, L"original??"},
        {"+= char", [](String& s) { s += L'#'; }, L"original#"},
        {"Append", [](String& s) { s.Append(L"xyz", 2); }, L"originalxy"},
        {"GetBuffer", [](String& s) { wchar_t* p = s.GetBuffer(20); p[0] = L'O'; s.ReleaseBuffer(); }, L"Original"},
        {"GetBuffer shorter", [](String& s) { s.GetBuffer(0); s.ReleaseBuffer(4); }, L"orig"},
        {"Clear", [](String& s) { s.Clear(); }, L""},
        {"assign text", [](String& s) { s = L"other"; }, L"other"},
        {"assign String", [](String& s) { s = String(L"new"); }, L"new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        String original(L"original");
        String copy = original;
        // The copy has to share first, or the checks after the mutation would prove nothing.
        ASSERT_TRUE(copy.IsSharedWith(original));
        c.mutate(copy);
        EXPECT_FALSE(copy.IsSharedWith(original));
        EXPECT_EQ(std::wstring(L"original"), original.c_str());
        // Back to 1: the changed copy has given up its share of the old buffer.
        EXPECT_EQ(1, original.RefCount());
        EXPECT_EQ(std::wstring(c.expected), copy.c_str());
        EXPECT_EQ(wcslen(c.expected), copy.Length());
    }
}

TEST(String, AppendingItselfOrPartOfItself) {
    String s(L"abc");
    // Source and target are one buffer, so the old text must stay readable until it has been
    // copied into the grown one.
    s += s;
    EXPECT_EQ(std::wstring(L"abcabc"), s.c_str());
    // Two characters from index 1 of "abcabc" are "bc", which gives "abcabcbc".
    s.Append(s.c_str() + 1, 2);
    EXPECT_EQ(std::wstring(L"abcabcbc"), s.c_str());
    // Assigns the string's own tail: "abcabcbc" from index 3 is "abcbc".
    s = s.c_str() + 3;
    EXPECT_EQ(std::wstring(L"abcbc"), s.c_str());
    String big;
    // Builds 1000 characters one at a time, so that doubling the string has a sizeable text to
    // append to itself.
    for (int i = 0; i < 1000; ++i) big += L'x';
    big += big;
    EXPECT_EQ(2000u, big.Length());
}

TEST(String, GetBufferReleaseBufferFixesTheLength) {
    String s;
    wchar_t* p = s.GetBuffer(10);
    ASSERT_NE(nullptr, p);
    wcscpy(p, L"hello");
    // Without an argument the length is measured up to the terminator that was written into the
    // buffer.
    s.ReleaseBuffer();
    EXPECT_EQ(5u, s.Length());
    p = s.GetBuffer(3);               // never shrinks below the present text
    EXPECT_EQ(std::wstring(L"hello"), p);
    s.ReleaseBuffer(2);
    EXPECT_EQ(std::wstring(L"he"), s.c_str());
    // The explicit length carries the text past its embedded null: three letters, the null and
    // three more make 7.
    String t(L"abc\0def", 7);
    EXPECT_EQ(7u, t.Length());
}

TEST(String, SearchAndSubstrings) {
    const String s(L"$/Core/Lib/b.txt");
    EXPECT_TRUE(s.StartsWith(L"$/Core"));
    EXPECT_TRUE(s.StartsWith(String()));
    EXPECT_FALSE(s.StartsWith(L"$/core"));
    EXPECT_FALSE(String(L"$").StartsWith(L"$/"));
    EXPECT_EQ(1u, s.Find(L'/'));
    // The slashes stand at 1, 6 and 10; starting at 2 skips the first.
    EXPECT_EQ(6u, s.Find(L'/', 2));
    EXPECT_EQ(String::npos, s.Find(L'?'));
    EXPECT_EQ(String::npos, s.Find(L'/', 100));
    EXPECT_EQ(10u, s.ReverseFind(L'/'));
    EXPECT_EQ(String::npos, s.ReverseFind(L'?'));
    EXPECT_EQ(String::npos, String().ReverseFind(L'/'));
    EXPECT_TRUE(s.Left(6) == L"$/Core");
    EXPECT_TRUE(s.Left(100) == s);
    // A slice that covers the whole text returns the same buffer instead of a copy.
    EXPECT_TRUE(s.Left(100).IsSharedWith(s));
    EXPECT_TRUE(s.Mid(11) == L"b.txt");
    EXPECT_TRUE(s.Mid(2, 4) == L"Core");
    EXPECT_TRUE(s.Mid(100).IsEmpty());
    EXPECT_TRUE(s.Mid(0).IsSharedWith(s));
}

TEST(String, ConcatenationAndComparison) {
    const String a(L"ab");
    EXPECT_TRUE(a + L"cd" == L"abcd");
    EXPECT_TRUE(L"x" + a == L"xab");
    EXPECT_TRUE(a + a == String(L"abab"));
    EXPECT_TRUE(a != L"aB");
    EXPECT_TRUE(a != String(L"abc"));
    EXPECT_FALSE(a == L"a");
    // The two differ only after the null, so a comparison that stopped there would call them
    // equal.
    EXPECT_TRUE(String(L"a\0b", 3) != String(L"a\0c", 3));
    EXPECT_EQ(L'b', a[1]);
    // Joining with an empty string needs no new buffer, so the result shares a's.
    EXPECT_TRUE((a + String()).IsSharedWith(a));
    EXPECT_EQ(0, (String() + L"").RefCount());
}
